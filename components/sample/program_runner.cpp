/*
 * Finds a helper program on $PATH and runs it to its end, collecting what it writes to standard
 * output. FindOnPath gives the absolute path that RunProgram takes as `program`, since RunProgram
 * does no search of its own. RunProgram makes a pipe, starts the child with the write end as its
 * standard output, reads to the end of the output and only then waits for the exit status. Two
 * small owner classes release the pipe ends and the spawn actions on every return path.
 */
#include "components/sample/program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

extern char** environ;

namespace sample {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }
    int Get() const { return fd_; }
    // Resetting to -1 lets the destructor run after an early Close without closing a number that
    // may by then belong to another file.
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

std::optional<std::string> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // Empty and relative entries are skipped, so the result never depends on the current
        // directory: with "/usr/bin::bin:/opt", only /usr/bin and /opt are looked at.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = (std::filesystem::path(folder) / name).string();
            // A directory can pass the X_OK test too, hence the check for a regular file.
            if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

std::optional<ProgramResult> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    FileDescriptor read_end(fds[0]);
    FileDescriptor write_end(fds[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy made on standard output stays open in the child, while O_CLOEXEC closes the
    // original pipe ends there.
    posix_spawn_file_actions_adddup2(actions.Get(), write_end.Get(), STDOUT_FILENO);

    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers go into `storage`, so it must be complete before this loop and must not change
    // until the spawn.
    for (auto& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
    // The parent's write end has to go before reading starts; while it is open, read never reports
    // the end of the output.
    write_end.Close();
    if (spawned != 0) {
        *error = "cannot start " + program + ": " + std::strerror(spawned);
        return std::nullopt;
    }

    ProgramResult result;
    char buffer[4096];
    while (true) {
        const ssize_t got = read(read_end.Get(), buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    // Waiting comes after reading: a child with more output than the pipe holds would block on
    // writing and never exit.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            *error = std::string("cannot wait for ") + program + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace sample
