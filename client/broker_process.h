#pragma once
// The broker program started as a child of this process, and what became of
// it. The broker waits for the process that started it and ends after it;
// the client ends it sooner with End, when it is done with it. The broker
// leads a process group of its own, so that its dialogs end with it.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "os/spawn.h"

namespace quillstroke::detail {

class BrokerProcess {
public:
    // When it goes, the broker's exit status is collected if it has already
    // ended (without waiting), so it never lingers as a zombie.
    BrokerProcess() = default;

    // Starts `program` with the arguments `args` and the environment
    // `environment` ("NAME=value" entries), directly (no shell). A program
    // name without "/" is looked up on PATH (this process's own). With
    // `output` (not -1), the broker's standard error goes there. Fails,
    // saying why, when it cannot be started.
    static base::Result<BrokerProcess> Spawn(const std::string& program, const std::vector<std::string>& args,
                                             std::vector<std::string> environment, int output = -1);

    // The process id, or -1 when no process was started.
    pid_t Pid() const { return process_.Pid(); }

    // The raw wait status once the process has ended, else nothing. Does not
    // wait.
    std::optional<int> PollExit() { return process_.Poll(); }

    // Ends the broker and what it started (a dialog it shows): SIGTERM to
    // its process group, on which it removes its files and ends; SIGKILL
    // when it has not ended after `grace`. Then collects it, so nothing is
    // left of it. Nothing when it has already been collected.
    void End(std::chrono::milliseconds grace) noexcept;

    // "with exit code N" or "by signal N (NAME)" for a raw wait status.
    static std::string DescribeExit(int status);

private:
    explicit BrokerProcess(pid_t pid) : process_(pid, os::SpawnedProcess::AtRelease::kLeaveRunning) {}

    os::SpawnedProcess process_;
};

}  // namespace quillstroke::detail
