/*
 * Starts child processes through posix_spawn, owns them until they are collected, and runs a
 * program to its end while feeding its input and reading its output. SpawnProcess turns the
 * options into file actions and attributes, which take effect in the child before the program is
 * executed. SpawnedProcess holds the resulting id and does its waiting in Collect, which keeps the
 * status after the first success. RunProgramInto builds on both: it makes the channels, starts the
 * child, closes its own copies of the child's ends, moves data until the output ends and then
 * collects the child.
 */
#include "os/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/unique_fd.h"
#include "os/process_wait.h"
#include "os/trusted_file.h"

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
    // A copy would make two destructors destroy the same setting.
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

base::Result<pid_t> SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
    const auto cannot_start = [&argv](int error) {
        return base::Fail("cannot start " + (argv.empty() ? std::string() : argv.front()) + ": " +
                              std::strerror(error),
                          error);
    };
    // Must come before the uses of argv.front() and argv[0] below, which need at least one
    // element.
    if (argv.empty()) return cannot_start(EINVAL);
    // Open for the start only: the child keeps a copy of its own.
    base::UniqueFd checked;
    if (options.checked_program) {
        base::Result<base::UniqueFd, TrustedFileFailure> file = OpenTrustedFile(argv.front(), FinalLink::kFollow);
        if (!file) return base::Fail("will not run " + argv.front() + ": " + file.error().text, file.error().error);
        checked = std::move(*file);
    }
    // The descriptor checked here takes precedence over one the caller gave; -1 means the program
    // is started by name.
    const int program_fd = options.checked_program ? checked.Get() : options.program_fd;
    // exec wants pointers to non-const text, so the arguments are copied; the copies must outlive
    // the spawn call, as arg_pointers points into them.
    std::vector<std::string> arguments = argv;
    std::vector<char*> arg_pointers = Pointers(arguments);
    std::vector<std::string> environment;
    std::vector<char*> env_pointers;
    if (options.environment) {
        environment = *options.environment;
        env_pointers = Pointers(environment);
    }

    SpawnActions actions;
    if (options.stdin_fd >= 0) {
        ::posix_spawn_file_actions_adddup2(actions.Get(), options.stdin_fd, STDIN_FILENO);
    } else if (!options.stdin_path.empty()) {
        ::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, options.stdin_path.c_str(), O_RDONLY, 0);
    }
    if (options.stdout_fd >= 0) ::posix_spawn_file_actions_adddup2(actions.Get(), options.stdout_fd, STDOUT_FILENO);
    // The actions run in the order they were added. Standard output is already in place here, so
    // stderr_to_stdout duplicates the child's new standard output, not the one inherited from this
    // process.
    if (!options.stderr_path.empty()) {
        ::posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, options.stderr_path.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else if (options.stderr_fd >= 0) {
        ::posix_spawn_file_actions_adddup2(actions.Get(), options.stderr_fd, STDERR_FILENO);
    } else if (options.stderr_to_stdout) {
        ::posix_spawn_file_actions_adddup2(actions.Get(), STDOUT_FILENO, STDERR_FILENO);
    }
    std::string program = argv[0];
    if (program_fd >= 0) {
        program = DescriptorPath(program_fd);
        // Onto itself: the child's copy is then kept across exec.
        ::posix_spawn_file_actions_adddup2(actions.Get(), program_fd, program_fd);
    }
    // A value set on the attributes has no effect until its flag is passed to setflags, so the
    // flags are gathered along with the values.
    SpawnAttributes attributes;
    short flags = 0;
    if (options.unblock_signals) {
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(attributes.Get(), &none);
        sigset_t pipe_default;
        sigemptyset(&pipe_default);
        sigaddset(&pipe_default, SIGPIPE);
        ::posix_spawnattr_setsigdefault(attributes.Get(), &pipe_default);
        flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    }
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    // A new session already makes the child leader of a new group, and a session leader may not
    // change its group, so asking for both would make the start fail. Group 0 stands for the
    // child's own id.
    if (options.new_process_group && !options.new_session) {
        ::posix_spawnattr_setpgroup(attributes.Get(), 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(attributes.Get(), flags);

    // An environment given but empty still yields an array holding just the null pointer, so the
    // child then starts with no variables rather than with this process's.
    char* const* envp = options.environment ? env_pointers.data() : environ;
    pid_t pid = -1;
    const int failed =
        options.search_path && program_fd < 0
            ? ::posix_spawnp(&pid, program.c_str(), actions.Get(), attributes.Get(), arg_pointers.data(), envp)
            : ::posix_spawn(&pid, program.c_str(), actions.Get(), attributes.Get(), arg_pointers.data(), envp);
    // posix_spawn returns the error number itself instead of setting errno.
    if (failed != 0) return cannot_start(failed);
    return pid;
}

// The source is left with id -1 and no status, so its destructor neither kills nor collects the
// child that now belongs here. A plain move of the optional would leave the source's status set.
SpawnedProcess::SpawnedProcess(SpawnedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      at_release_(other.at_release_) {}

SpawnedProcess& SpawnedProcess::operator=(SpawnedProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is killed or polled first, as its own at_release_ says, before
        // that setting is overwritten.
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
    // Once collected, the id is free for the system to give to another process, so waitpid must
    // not be called on it again; the stored status answers instead.
    if (status_ || pid_ < 0) return status_;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, wait_options);
    } while (result < 0 && errno == EINTR);
    // With WNOHANG the result is 0 while the child still runs, and it is -1 on failure; both leave
    // the status empty.
    if (result == pid_) status_ = status;
    return status_;
}

void SpawnedProcess::Signal(int signal) {
    // kill treats 0 and negative ids as groups or as every process it may signal, hence the check.
    // Until the child is collected its id stays reserved, even if it has ended.
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

void SpawnedProcess::Release() noexcept {
    if (pid_ > 0 && !status_) {
        if (at_release_ == AtRelease::kKill) {
            Signal(SIGKILL);
            // SIGKILL can be neither caught nor ignored, so this wait does not depend on the
            // child's cooperation.
            Wait();
        } else {
            Poll();
        }
    }
    pid_ = -1;
    status_.reset();
}

base::Result<int> RunProgramInto(const std::vector<std::string>& argv, SpawnOptions options,
                                 const std::function<void(std::string_view)>& output,
                                 std::optional<std::string_view> input) {
    const std::string program = argv.empty() ? std::string() : argv.front();
    int fds[2];
    // Close-on-exec keeps other programs started meanwhile from inheriting the write end, which
    // would hold the output open after this child has ended.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        const int error = errno;
        return base::Fail(std::string("cannot make a pipe: ") + std::strerror(error), error);
    }
    base::UniqueFd read_end(fds[0]);
    base::UniqueFd write_end(fds[1]);
    options.stdout_fd = write_end.Get();
    // The input goes through a socket, whose sends can be told not to raise
    // SIGPIPE when the child stops reading.
    base::UniqueFd input_ours;
    base::UniqueFd input_theirs;
    if (input) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            const int error = errno;
            return base::Fail(std::string("cannot make a socket pair: ") + std::strerror(error), error);
        }
        input_ours = base::UniqueFd(fds[0]);
        input_theirs = base::UniqueFd(fds[1]);
        options.stdin_fd = input_theirs.Get();
    }
    const base::Result<pid_t> started = SpawnProcess(argv, options);
    write_end.Close();  // the output ends when the child's copy closes
    // With a copy of the child's end still open here, send would never report that the child has
    // closed its input.
    input_theirs.Close();
    if (!started) return base::FailWith(started.error());
    // Under a time limit, a child that overstays it is killed when its owner
    // goes.
    SpawnedProcess child(*started, options.time_limit ? SpawnedProcess::AtRelease::kKill
                                                      : SpawnedProcess::AtRelease::kLeaveRunning);
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> deadline =
        options.time_limit ? std::optional<Clock::time_point>(Clock::now() + *options.time_limit) : std::nullopt;
    // What is left of the limit, for poll(): -1 without one.
    const auto poll_timeout = [&deadline]() -> int {
        if (!deadline) return -1;
        // Rounded up so that a remainder such as 0.4 ms becomes 1 rather than 0, which would end
        // the wait before the deadline. A deadline already passed gives 0: poll looks once and
        // does not wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
    };
    bool overstayed = false;

    // Feeds the input and collects the output side by side, so that neither
    // waits for the other.
    std::string_view left = input.value_or(std::string_view());
    // An input that is given but empty is ended at once, since the loop below takes up the socket
    // only while bytes are left.
    if (input_ours.Valid() && left.empty()) ::shutdown(input_ours.Get(), SHUT_WR);
    char buffer[4096];
    while (read_end.Valid()) {
        pollfd watch[2] = {{read_end.Get(), POLLIN, 0}, {input_ours.Get(), POLLOUT, 0}};
        const bool feeding = input_ours.Valid() && !left.empty();
        // The socket is watched only while there is input to send; once drained it would stay
        // writable and make poll return at once, round after round.
        const int ready = ::poll(watch, feeding ? 2 : 1, poll_timeout());
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            overstayed = true;
            break;
        }
        if (feeding && watch[1].revents != 0) {
            // Must not block: the child may itself be stuck writing to a full pipe that is read
            // further down. A partial send is normal; if 4000 of 10000 bytes are taken, the other
            // 6000 wait for later rounds.
            const ssize_t sent = ::send(input_ours.Get(), left.data(), left.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) left.remove_prefix(static_cast<std::size_t>(sent));
            if (sent < 0 && errno != EAGAIN && errno != EINTR) input_ours.Close();  // it stopped reading
            if (left.empty() && input_ours.Valid()) ::shutdown(input_ours.Get(), SHUT_WR);
        }
        // Any event counts, not just POLLIN: when the writers are gone poll may report only
        // POLLHUP, and the read then returns 0, which ends the loop.
        if (watch[0].revents != 0) {
            const ssize_t got = ::read(read_end.Get(), buffer, sizeof buffer);
            if (got > 0) {
                output(std::string_view(buffer, static_cast<std::size_t>(got)));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
    }
    ::explicit_bzero(buffer, sizeof buffer);
    read_end.Close();  // a child still writing gets a broken pipe, not a wait forever
    input_ours.Close();
    // Its output has ended; it may still be running.
    if (!overstayed && deadline && !child.Poll()) {
        // Poll has just found the child uncollected, so its id cannot have passed to another
        // process before the handle is opened.
        const ProcessHandle handle = ProcessHandle::Open(child.Pid());
        overstayed = handle.IsValid() && handle.Wait(std::chrono::milliseconds(poll_timeout())) == WaitResult::kTimedOut;
    }
    // Set only when a wait timed out, which needs a deadline, so time_limit has a value here.
    // Returning destroys `child`, whose kKill setting then ends and collects the process.
    if (overstayed) {
        return base::Fail(program + " did not finish within " + std::to_string(options.time_limit->count()) +
                              " ms and was stopped",
                          ETIMEDOUT);
    }
    const std::optional<int> status = child.Wait();
    if (!status) {
        const int error = errno;
        return base::Fail("cannot wait for " + program + ": " + std::strerror(error), error);
    }
    // A program that calls exit(3) gives 3; one ended by a signal has no exit code and gives -1.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

base::Result<ProgramResult> RunProgram(const std::vector<std::string>& argv, SpawnOptions options,
                                       std::optional<std::string_view> input) {
    ProgramResult result;
    // Capturing `result` by reference is enough, as the callback is used only during this call. If
    // the run fails, the output gathered so far is dropped.
    const base::Result<int> status = RunProgramInto(
        argv, std::move(options), [&result](std::string_view piece) { result.output.append(piece); }, input);
    if (!status) return base::FailWith(status.error());
    result.exit_status = *status;
    return result;
}

}  // namespace os
