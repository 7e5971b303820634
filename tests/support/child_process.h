#pragma once
// Child processes for tests: start one with its own argv and environment,
// wait for it with a time limit, end it at will.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "os/spawn.h"

namespace qs_test {

class ChildProcess {
public:
    // A process still running when the object goes is killed and collected.
    ChildProcess() = default;

    // Starts argv[0] (a path, or a program name looked up on PATH) with this
    // process's environment, where each "NAME=value" of `env` replaces or
    // adds NAME; of entries for the same NAME, the last one counts. When
    // `stderr_path` is given, the child's standard error goes to that file
    // (created or emptied) instead of ours; when `stdout_fd` is not -1, its
    // standard output is that descriptor (which stays ours). Throws
    // std::runtime_error if the program cannot be started.
    static ChildProcess Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                              const std::string& stderr_path = {}, int stdout_fd = -1);

    pid_t Pid() const { return process_.Pid(); }

    // Waits at most `timeout` for the process to end: its exit code, or 128 +
    // the signal that ended it; nothing if it is still running.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

    // True while the process has not ended (does not wait).
    bool IsRunning();

    // Sends a signal; SIGKILL by default.
    void Kill(int signal = SIGKILL) { process_.Signal(signal); }

private:
    explicit ChildProcess(pid_t pid) : process_(pid, os::SpawnedProcess::AtRelease::kKill) {}

    os::SpawnedProcess process_;
};

// Stands in for the plug-in's process, whose id the broker waits on: a child
// that sleeps until it is ended.
class FakeParent {
public:
    FakeParent();
    pid_t Pid() const { return process_.Pid(); }
    // Ends the process and reaps it.
    void End();

private:
    ChildProcess process_;
};

}  // namespace qs_test
