#pragma once
// Child processes for tests: start one with its own argv and environment,
// wait for it with a time limit, end it at will.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace qs_test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path, or a program name looked up on PATH) with this
    // process's environment, where each "NAME=value" of `env` replaces or
    // adds NAME; of entries for the same NAME, the last one counts. When
    // `stderr_path` is given, the child's standard error goes to that file
    // (created or emptied) instead of ours. Throws std::runtime_error if the
    // program cannot be started.
    static ChildProcess Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                              const std::string& stderr_path = {});

    pid_t Pid() const { return pid_; }

    // Waits at most `timeout` for the process to end: its exit code, or 128 +
    // the signal that ended it; nothing if it is still running.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

    // True while the process has not ended (does not wait).
    bool IsRunning();

    // Sends a signal; SIGKILL by default.
    void Kill(int signal = SIGKILL);

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    void Release() noexcept;

    pid_t pid_ = -1;
    std::optional<int> exit_code_;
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
