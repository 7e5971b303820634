#include "client/broker_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "client/broker_error.h"

extern char** environ;

namespace ipc {
namespace {

// posix_spawn's attribute block, released on every path.
class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* Get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace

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
    std::vector<std::string> copies;
    copies.reserve(args.size() + 1);
    copies.push_back(program);
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The broker starts with no signal blocked, whatever this thread blocks.
    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(attributes.Get(), &none);
    ::posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const bool search_path = program.find('/') == std::string::npos;
    const int error = search_path ? ::posix_spawnp(&pid, program.c_str(), nullptr, attributes.Get(), argv.data(), environ)
                                  : ::posix_spawn(&pid, program.c_str(), nullptr, attributes.Get(), argv.data(), environ);
    if (error != 0) {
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
