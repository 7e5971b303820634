/*
 * Helpers for tests that run the broker as a child process: they build its arguments and
 * environment, connect to its pipe, and poll for conditions or look at directories. Failures to
 * connect or to open a directory come back as empty results rather than exceptions, so callers
 * have to check.
 */
#include "tests/support/broker_launch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace qs_test {

std::vector<std::string> SanitizerExitEnvironment() {
    std::vector<std::string> entries;
    for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* options = std::getenv(sanitizer);
        // The exit code goes after the inherited options so that it overrides one set there: "a=1"
        // becomes "a=1:exitcode=" and the code.
        entries.push_back(std::string(sanitizer) + "=" + (options != nullptr ? std::string(options) + ":" : "") +
                          "exitcode=" + std::to_string(kSanitizerExitCode));
    }
    return entries;
}

std::string BrokerBinaryPath() { return QS_BROKER_PATH; }

std::string PipeClientBinaryPath() { return QS_PIPE_CLIENT_PATH; }

ChildProcess StartBroker(const std::string& pipe_dir, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& stderr_path) {
    std::vector<std::string> argv{BrokerBinaryPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = SanitizerExitEnvironment();
    environment.push_back("QUILLSTROKE_PIPE_DIR=" + pipe_dir);
    // The caller's entries come last, after the sanitizer and pipe directory ones.
    environment.insert(environment.end(), env.begin(), env.end());
    return ChildProcess::Spawn(argv, environment, stderr_path);
}

os::PipeHandle ConnectToBroker(const std::string& pipe_dir, std::string_view name,
                                     std::chrono::milliseconds deadline) {
    return os::PipeHandle::ConnectPath(pipe_dir + "/" + std::string(name), false, deadline).value_or(os::PipeHandle());
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Tests once more at the deadline, so a condition that came true during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool PathExists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a directory that cannot be opened yields an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; sorting makes results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qs_test
