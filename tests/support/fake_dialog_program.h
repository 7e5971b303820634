#pragma once
// A stand-in for zenity that records the exact argument vector and standard
// input of each call and answers it with the output and exit status it was
// given (for that call, or for every dialog of its kind), or passes the call
// on to the real program, so a test sees precisely what a dialog program was
// asked and can play the user's part; also for a broker started with its PATH.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/env_override.h"

namespace qs_test {

class FakeDialogProgram {
public:
    // Puts the program, named zenity, in a folder of its own inside `folder`,
    // and that folder first on PATH (before /usr/bin and /bin) for the
    // object's lifetime.
    explicit FakeDialogProgram(const std::filesystem::path& folder);

    // PATH as this object set it, for a program started with an environment
    // of its own: "PATH=...".
    std::string PathSetting() const { return "PATH=" + bin_.string() + ":/usr/bin:/bin"; }

    // Call `call` (1 for the first) prints `output` and ends with `status`.
    void Answer(int call, const std::string& output, int status = 0) const;
    // Each call whose first argument is `kind` (e.g. "--entry") and that
    // has no answer of its own prints `output` and ends with `status`, until
    // another answer for `kind` is given. Other calls print nothing and end
    // with 0.
    void AnswerEach(const std::string& kind, const std::string& output, int status = 0) const;

    // From now on each call, once recorded, is shown by `program` (the real
    // zenity) with the same arguments and input, and answers as it does: a
    // test on a private X display sees a real window and knows its text.
    void ShowWith(const std::string& program) const;

    // The arguments (argv[1] on) of every call so far, in order.
    std::vector<std::vector<std::string>> Calls() const;
    // What every call so far read on its standard input, in order.
    std::vector<std::string> Inputs() const;

private:
    std::filesystem::path dir_;
    std::filesystem::path bin_;
    std::optional<EnvOverride> path_;
};

}  // namespace qs_test
