#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "os/process_wait.h"
#include "os/spawn.h"

extern char** environ;

namespace qs_test {
namespace {

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string KeyOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with each NAME=value of `overrides` in place of
// NAME; of overrides that name the same variable, the last one counts.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> changes;
    for (const std::string& entry : overrides) {
        const auto same = std::find_if(changes.begin(), changes.end(),
                                       [&](const std::string& change) { return KeyOf(change) == KeyOf(entry); });
        if (same != changes.end()) {
            *same = entry;
        } else {
            changes.push_back(entry);
        }
    }
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const bool replaced = std::any_of(changes.begin(), changes.end(),
                                          [&](const std::string& change) { return KeyOf(change) == KeyOf(text); });
        if (!replaced) merged.push_back(text);
    }
    merged.insert(merged.end(), changes.begin(), changes.end());
    return merged;
}

}  // namespace

ChildProcess::~ChildProcess() { Release(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Release();
        pid_ = std::exchange(other.pid_, -1);
        exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    }
    return *this;
}

ChildProcess ChildProcess::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 const std::string& stderr_path) {
    if (argv.empty()) throw std::runtime_error("ChildProcess::Spawn needs a program");
    os::SpawnOptions options;
    options.search_path = true;
    options.environment = MergedEnvironment(env);
    options.stderr_path = stderr_path;
    int error = 0;
    const pid_t pid = os::SpawnProcess(argv, options, error);
    if (pid < 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return ChildProcess(pid);
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (exit_code_ || pid_ < 0) return exit_code_;
    // A pidfd turns readable when the child ends, so no polling is needed.
    const os::ProcessHandle handle = os::ProcessHandle::Open(pid_);
    if (handle.IsValid() && handle.Wait(timeout) == os::WaitResult::kTimedOut) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) exit_code_ = DecodeStatus(status);
    return exit_code_;
}

bool ChildProcess::IsRunning() {
    if (exit_code_ || pid_ < 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = DecodeStatus(status);
        return false;
    }
    return true;
}

void ChildProcess::Kill(int signal) {
    if (pid_ > 0 && !exit_code_) ::kill(pid_, signal);
}

void ChildProcess::Release() noexcept {
    if (pid_ > 0 && !exit_code_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    exit_code_.reset();
}

FakeParent::FakeParent() : process_(ChildProcess::Spawn({"sleep", "3600"})) {}

void FakeParent::End() {
    process_.Kill(SIGKILL);
    process_.WaitExit(std::chrono::seconds(30));
}

}  // namespace qs_test
