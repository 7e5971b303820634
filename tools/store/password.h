#pragma once
// Where a PKCS #12 or key password comes from: a file, an environment
// variable, or a prompt on the terminal. Never the command line, where other
// users could read it in the process list.

#include <optional>
#include <string>

#include "base/result.h"

namespace storetool {

// A password that is wiped from memory when it goes.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string text);
    ~Secret();
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const char* CStr() const { return text_.c_str(); }

private:
    void Wipe();
    std::string text_;
};

struct PasswordSource {
    std::string file;          // --password-file
    std::string env_variable;  // --password-env
};

// The password from the file or the variable; fails when the source named
// cannot be read. With neither given, nothing.
base::Result<std::optional<Secret>> ReadGivenPassword(const PasswordSource& source);

// Asks on the controlling terminal without echo; nullopt when there is none.
std::optional<Secret> PromptPassword(const std::string& prompt);

}  // namespace storetool
