#include "os/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "os/unique_fd.h"

extern char** environ;

namespace os {
namespace {

// A posix_spawn setting (file actions or attributes) initialised for the
// scope and destroyed on every path.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnSetting {
public:
    SpawnSetting() { Init(&setting_); }
    ~SpawnSetting() { Destroy(&setting_); }
    SpawnSetting(const SpawnSetting&) = delete;
    SpawnSetting& operator=(const SpawnSetting&) = delete;
    T* Get() { return &setting_; }

private:
    T setting_;
};
using SpawnActions =
    SpawnSetting<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSetting<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The texts as the null-terminated array of pointers that exec takes; the
// pointers stay valid while `texts` is neither changed nor destroyed.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options, int& error) {
    if (argv.empty()) {
        error = EINVAL;
        return -1;
    }
    std::vector<std::string> arguments = argv;
    std::vector<char*> arg_pointers = Pointers(arguments);
    std::vector<std::string> environment;
    std::vector<char*> env_pointers;
    if (options.environment) {
        environment = *options.environment;
        env_pointers = Pointers(environment);
    }

    SpawnActions actions;
    if (!options.stdin_path.empty()) {
        ::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, options.stdin_path.c_str(), O_RDONLY, 0);
    }
    if (options.stdout_fd >= 0) ::posix_spawn_file_actions_adddup2(actions.Get(), options.stdout_fd, STDOUT_FILENO);
    if (!options.stderr_path.empty()) {
        ::posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, options.stderr_path.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else if (options.stderr_fd >= 0) {
        ::posix_spawn_file_actions_adddup2(actions.Get(), options.stderr_fd, STDERR_FILENO);
    } else if (options.stderr_to_stdout) {
        ::posix_spawn_file_actions_adddup2(actions.Get(), STDOUT_FILENO, STDERR_FILENO);
    }
    SpawnAttributes attributes;
    short flags = 0;
    if (options.unblock_signals) {
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(attributes.Get(), &none);
        flags |= POSIX_SPAWN_SETSIGMASK;
    }
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(attributes.Get(), flags);

    char* const* envp = options.environment ? env_pointers.data() : environ;
    pid_t pid = -1;
    const int failed =
        options.search_path
            ? ::posix_spawnp(&pid, arg_pointers[0], actions.Get(), attributes.Get(), arg_pointers.data(), envp)
            : ::posix_spawn(&pid, arg_pointers[0], actions.Get(), attributes.Get(), arg_pointers.data(), envp);
    if (failed != 0) {
        error = failed;
        return -1;
    }
    return pid;
}

SpawnedProcess::SpawnedProcess(SpawnedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      at_release_(other.at_release_) {}

SpawnedProcess& SpawnedProcess::operator=(SpawnedProcess&& other) noexcept {
    if (this != &other) {
        Release();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        at_release_ = other.at_release_;
    }
    return *this;
}

std::optional<int> SpawnedProcess::Poll() { return Collect(WNOHANG); }

std::optional<int> SpawnedProcess::Wait() { return Collect(0); }

std::optional<int> SpawnedProcess::Collect(int wait_options) {
    if (status_ || pid_ < 0) return status_;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, wait_options);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) status_ = status;
    return status_;
}

void SpawnedProcess::Signal(int signal) {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

void SpawnedProcess::Release() noexcept {
    if (pid_ > 0 && !status_) {
        if (at_release_ == AtRelease::kKill) {
            Signal(SIGKILL);
            Wait();
        } else {
            Poll();
        }
    }
    pid_ = -1;
    status_.reset();
}

std::optional<int> RunProgramInto(const std::vector<std::string>& argv, SpawnOptions options,
                                  const std::function<void(std::string_view)>& output, std::string& error) {
    const std::string program = argv.empty() ? std::string() : argv.front();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    options.stdout_fd = write_end.Get();
    int spawn_error = 0;
    SpawnedProcess child(SpawnProcess(argv, options, spawn_error), SpawnedProcess::AtRelease::kLeaveRunning);
    write_end.Close();  // the output ends when the child's copy closes
    if (child.Pid() < 0) {
        error = "cannot start " + program + ": " + std::strerror(spawn_error);
        return std::nullopt;
    }

    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(read_end.Get(), buffer, sizeof buffer);
        if (got > 0) {
            output(std::string_view(buffer, static_cast<std::size_t>(got)));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::explicit_bzero(buffer, sizeof buffer);
    read_end.Close();  // a child still writing gets a broken pipe, not a wait forever
    const std::optional<int> status = child.Wait();
    if (!status) {
        error = "cannot wait for " + program + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::optional<ProgramResult> RunProgram(const std::vector<std::string>& argv, SpawnOptions options,
                                        std::string& error) {
    ProgramResult result;
    const std::optional<int> status = RunProgramInto(
        argv, std::move(options), [&result](std::string_view piece) { result.output.append(piece); }, error);
    if (!status) return std::nullopt;
    result.exit_status = *status;
    return result;
}

}  // namespace os
