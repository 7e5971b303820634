#pragma once
// Starting the real broker the way a plug-in does, and reaching its pipe.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/local_pipe.h"
#include "tests/support/child_process.h"

namespace qs_test {

// A bound for things that should happen at once; generous for a loaded
// machine and sanitizer builds. Only a failing test ever waits this long.
inline constexpr std::chrono::milliseconds kPromptly{15000};

// The exit code of a broker that a sanitizer stopped.
inline constexpr int kSanitizerExitCode = 97;

// ASAN_OPTIONS and UBSAN_OPTIONS as NAME=value entries: this process's own,
// with exitcode=kSanitizerExitCode added, so that a sanitizer report cannot
// pass for a program's own exit code.
std::vector<std::string> SanitizerExitEnvironment();

// The built broker program and the tiny test client.
std::string BrokerBinaryPath();
std::string PipeClientBinaryPath();

// Starts the broker with argv {broker, args...}; its pipe directory is
// `pipe_dir` (QUILLSTROKE_PIPE_DIR); `env` adds or replaces variables; its
// standard error goes to `stderr_path` when one is given.
ChildProcess StartBroker(const std::string& pipe_dir, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string& stderr_path = {});

// Connects to the pipe `name` in `pipe_dir`, retrying until `deadline` has
// passed; an invalid handle then.
os::PipeHandle ConnectToBroker(const std::string& pipe_dir, std::string_view name,
                                     std::chrono::milliseconds deadline = kPromptly);

// Checks `condition` every few milliseconds until it holds or `timeout`
// passes; its last value.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPromptly);

// True if something (of any kind) exists at `path`; symbolic links are not followed.
bool PathExists(const std::string& path);

// The names in a directory, sorted; empty if it does not exist.
std::vector<std::string> DirectoryEntries(const std::string& dir);

}  // namespace qs_test
