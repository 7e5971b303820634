/*
 * Finds helper programs on PATH and runs them without a shell, taking what they write to standard
 * output through a pipe. RunProgramInto spawns the child, passes each piece to a callback until
 * the output ends, and only then waits for the exit status; RunProgram gathers the pieces into one
 * string. No value means that the run itself failed, with the reason in `error`, while a program
 * that ran and reported failure still gives its status.
 */
#include "platform/helper_programs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "platform/environment.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace platform {
namespace {

// Ties the actions to a scope, so that each return from RunProgramInto destroys them exactly once.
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

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace

// Empty and relative PATH entries are skipped, so the result does not depend on the current
// folder: with ":bin:/usr/bin" only /usr/bin is searched.
std::optional<std::string> FindOnPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
        // In the last entry there is no colon, and a count of npos takes all that is left.
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate(folder);
            if (candidate.back() != '/') candidate.push_back('/');
            candidate.append(name);
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

std::optional<std::string> FindDialogProgram() {
    if (!EnvironmentSetting("DISPLAY") && !EnvironmentSetting("WAYLAND_DISPLAY")) return std::nullopt;
    return FindOnPath("zenity");
}

std::optional<int> RunProgramInto(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::function<void(std::string_view)>& output, std::string& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "cannot make a pipe: " + ErrnoText(errno);
        return std::nullopt;
    }
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 does not inherit close-on-exec, so the child keeps it as its output
    // while the pipe's own descriptors close.
    posix_spawn_file_actions_adddup2(actions.Get(), write_end.Get(), STDOUT_FILENO);

    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    // These pointers lead into `storage`, which must not change until the spawn is done.
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), actions.Get(), nullptr, argv.data(), environ);
    write_end.Close();  // the output ends when the child's copy closes
    if (spawned != 0) {
        // posix_spawn returns its error number instead of setting errno.
        error = "cannot start " + program + ": " + ErrnoText(spawned);
        return std::nullopt;
    }

    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(read_end.Get(), buffer, sizeof buffer);
        if (got > 0) {
            output(std::string_view(buffer, static_cast<std::size_t>(got)));
        } else if (got == 0 || errno != EINTR) {
            // A read error other than EINTR also ends the output, but the child is still waited
            // for.
            break;
        }
    }
    // Wipes what the last reads left on the stack; unlike a plain memset, this is not optimised
    // away.
    OPENSSL_cleanse(buffer, sizeof buffer);
    read_end.Close();  // a child still writing gets a broken pipe, not a wait forever
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "cannot wait for " + program + ": " + ErrnoText(errno);
            return std::nullopt;
        }
    }
    // A child ended by a signal gives -1, which cannot be confused with an exit status of 0 to
    // 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<ProgramResult> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string& error) {
    ProgramResult result;
    const std::optional<int> status = RunProgramInto(
        program, arguments, [&result](std::string_view piece) { result.output.append(piece); }, error);
    if (!status) return std::nullopt;
    result.exit_status = *status;
    return result;
}

}  // namespace platform
