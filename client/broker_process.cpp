#include "client/broker_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "client/broker_error.h"
#include "os/spawn.h"

namespace ipc {

BrokerProcess::~BrokerProcess() { Reap(); }

BrokerProcess::BrokerProcess(BrokerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

BrokerProcess& BrokerProcess::operator=(BrokerProcess&& other) noexcept {
    if (this != &other) {
        Reap();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

BrokerProcess BrokerProcess::Spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    os::SpawnOptions options;
    options.search_path = program.find('/') == std::string::npos;
    // The broker starts with no signal blocked, whatever this thread blocks.
    options.unblock_signals = true;
    const bool search_path = options.search_path;
    int error = 0;
    const pid_t pid = os::SpawnProcess(argv, options, error);
    if (pid < 0) {
        throw BrokerError(BrokerErrorKind::kStartFailed, "cannot start the broker program \"" + program +
                                                             "\"" + (search_path ? " (looked up on PATH)" : "") +
                                                             ": " + std::strerror(error));
    }
    return BrokerProcess(pid);
}

std::optional<int> BrokerProcess::PollExit() {
    if (status_ || pid_ < 0) return status_;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) status_ = status;
    return status_;
}

std::string BrokerProcess::DescribeExit(int status) {
    if (WIFEXITED(status)) return "with exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        return "by signal " + std::to_string(WTERMSIG(status)) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
    }
    return "with wait status " + std::to_string(status);
}

void BrokerProcess::Reap() noexcept {
    if (pid_ >= 0 && !status_) {
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    status_.reset();
}

}  // namespace ipc
