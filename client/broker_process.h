#pragma once
// The broker program started as a child of this process, and what became of
// it. The broker waits for the process that started it and ends after it, so
// this object never ends it; it only notices when it has already ended.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ipc {

class BrokerProcess {
public:
    BrokerProcess() = default;
    // Collects the broker's exit status if it has already ended (without
    // waiting), so it never lingers as a zombie.
    ~BrokerProcess();
    BrokerProcess(BrokerProcess&& other) noexcept;
    BrokerProcess& operator=(BrokerProcess&& other) noexcept;
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;

    // Starts `program` with the arguments `args` and this process's
    // environment, directly (no shell). A program name without "/" is looked
    // up on PATH. Throws BrokerError (kStartFailed) when it cannot be started.
    static BrokerProcess Spawn(const std::string& program, const std::vector<std::string>& args);

    // The process id, or -1 when no process was started.
    pid_t Pid() const { return pid_; }

    // The raw wait status once the process has ended, else nothing. Does not
    // wait.
    std::optional<int> PollExit();

    // "with exit code N" or "by signal N (NAME)" for a raw wait status.
    static std::string DescribeExit(int status);

private:
    explicit BrokerProcess(pid_t pid) : pid_(pid) {}
    void Reap() noexcept;

    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace ipc
