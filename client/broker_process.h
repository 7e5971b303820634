#pragma once
// The broker program started as a child of this process, and what became of
// it. The broker waits for the process that started it and ends after it, so
// this object never ends it; it only notices when it has already ended.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "os/spawn.h"

namespace ipc {

class BrokerProcess {
public:
    // When it goes, the broker's exit status is collected if it has already
    // ended (without waiting), so it never lingers as a zombie.
    BrokerProcess() = default;

    // Starts `program` with the arguments `args` and this process's
    // environment, directly (no shell). A program name without "/" is looked
    // up on PATH. With `output` (not -1), the broker's standard error goes
    // there and its trace with it (QUILLSTROKE_TRACE=stderr is added to its
    // environment). Fails, saying why, when it cannot be started.
    static base::Result<BrokerProcess> Spawn(const std::string& program, const std::vector<std::string>& args,
                                             int output = -1);

    // The process id, or -1 when no process was started.
    pid_t Pid() const { return process_.Pid(); }

    // The raw wait status once the process has ended, else nothing. Does not
    // wait.
    std::optional<int> PollExit() { return process_.Poll(); }

    // "with exit code N" or "by signal N (NAME)" for a raw wait status.
    static std::string DescribeExit(int status);

private:
    explicit BrokerProcess(pid_t pid) : process_(pid, os::SpawnedProcess::AtRelease::kLeaveRunning) {}

    os::SpawnedProcess process_;
};

}  // namespace ipc
