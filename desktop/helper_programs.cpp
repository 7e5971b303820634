#include "desktop/helper_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/environment.h"
#include "os/spawn.h"
#include "os/unique_fd.h"

namespace desktop {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace

std::optional<std::string> FindOnPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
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
    if (!base::EnvironmentSetting("DISPLAY") && !base::EnvironmentSetting("WAYLAND_DISPLAY")) return std::nullopt;
    return FindOnPath("zenity");
}

std::optional<ProgramResult> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "cannot make a pipe: " + ErrnoText(errno);
        return std::nullopt;
    }
    os::UniqueFd read_end(fds[0]);
    os::UniqueFd write_end(fds[1]);

    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    os::SpawnOptions options;
    options.stdin_path = "/dev/null";
    options.stdout_fd = write_end.Get();
    int spawn_error = 0;
    const pid_t child = os::SpawnProcess(argv, options, spawn_error);
    write_end.Close();  // the output ends when the child's copy closes
    if (child < 0) {
        error = "cannot start " + program + ": " + ErrnoText(spawn_error);
        return std::nullopt;
    }

    ProgramResult result;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(read_end.Get(), buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    read_end.Close();  // a child still writing gets a broken pipe, not a wait forever
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "cannot wait for " + program + ": " + ErrnoText(errno);
            return std::nullopt;
        }
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace desktop
