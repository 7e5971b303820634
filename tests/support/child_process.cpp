/*
 * Starts programs for tests and reduces the way they end to a single number. Spawn builds the
 * complete environment, starts the program, and hands its pid to a ChildProcess, whose
 * SpawnedProcess member then does the polling, waiting and signalling. FakeParent is a thin use of
 * this around a long sleep.
 */
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "os/process_wait.h"
#include "os/spawn.h"

extern char** environ;

namespace qs_test {
namespace {

// Follows the shell's convention: a child ended by SIGKILL (9) gives 137, the same number as a
// plain exit with 137.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// An entry without '=' counts as a name in full, since substr then takes the whole text.
std::string KeyOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with each NAME=value of `overrides` in place of
// NAME; of overrides that name the same variable, the last one counts.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> changes;
    for (const std::string& entry : overrides) {
        // Overwriting an earlier change lets the last one win and keeps each name once in
        // `changes`.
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

ChildProcess ChildProcess::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 const std::string& stderr_path, int stdout_fd) {
    if (argv.empty()) throw std::runtime_error("ChildProcess::Spawn needs a program");
    os::SpawnOptions options;
    options.search_path = true;
    options.environment = MergedEnvironment(env);
    options.stderr_path = stderr_path;
    options.stdout_fd = stdout_fd;
    const base::Result<pid_t> pid = os::SpawnProcess(argv, options);
    if (!pid) throw std::runtime_error(pid.error().text);
    return ChildProcess(*pid);
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
    // With no process the answer is nullopt, the same as for one still running; IsRunning tells
    // the two apart.
    if (Pid() < 0) return std::nullopt;
    if (const std::optional<int> status = process_.Poll()) return DecodeStatus(*status);
    // A pidfd turns readable when the child ends, so no polling is needed.
    const os::ProcessHandle handle = os::ProcessHandle::Open(Pid());
    if (handle.IsValid() && handle.Wait(timeout) == os::WaitResult::kTimedOut) return std::nullopt;
    const std::optional<int> status = process_.Wait();
    return status ? std::optional<int>(DecodeStatus(*status)) : std::nullopt;
}

bool ChildProcess::IsRunning() { return Pid() >= 0 && !process_.Poll(); }

FakeParent::FakeParent() : process_(ChildProcess::Spawn({"sleep", "3600"})) {}

// A killed child keeps its process id until it is collected, so End also waits for it, for up to
// 30 seconds.
void FakeParent::End() {
    process_.Kill(SIGKILL);
    process_.WaitExit(std::chrono::seconds(30));
}

}  // namespace qs_test
