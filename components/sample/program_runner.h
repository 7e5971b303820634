#pragma once
// Runs a helper program without a shell and collects its standard output.

#include <optional>
#include <string>
#include <vector>

namespace sample {

// The absolute path of an executable `name` found on $PATH.
std::optional<std::string> FindOnPath(const std::string& name);

struct ProgramResult {
    int exit_status = -1;  // -1 when the program did not end normally
    std::string output;
};

// Starts `program` with `arguments` (argv[1] on), standard input from
// /dev/null, and waits for it. No value, with `error` set, when it cannot be
// started.
std::optional<ProgramResult> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string* error);

}  // namespace sample
