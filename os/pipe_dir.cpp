#include "os/pipe_dir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/environment.h"

namespace os {
namespace {

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string PipeDirectoryPath() {
    if (const char* dir = base::EnvironmentSetting("QUILLSTROKE_PIPE_DIR")) return dir;
    if (const char* runtime = base::EnvironmentSetting("XDG_RUNTIME_DIR")) return std::string(runtime) + "/quillstroke";
    return "/tmp/quillstroke-" + std::to_string(::geteuid());
}

PipeDirState PreparePipeDirectory(const std::string& dir, bool create, std::string& error) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            error = "cannot examine the pipe directory " + dir + ": " + std::strerror(errno);
            return PipeDirState::kRefused;
        }
        if (!create) {
            error = "the pipe directory " + dir + " does not exist";
            return PipeDirState::kMissing;
        }
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create the pipe directory " + dir + ": " + std::strerror(errno) +
                    "; set QUILLSTROKE_PIPE_DIR to a directory you own";
            return PipeDirState::kRefused;
        }
        if (::lstat(dir.c_str(), &info) != 0) {
            error = "cannot examine the pipe directory " + dir + ": " + std::strerror(errno);
            return PipeDirState::kRefused;
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "the pipe directory " + dir +
                " is not a directory (a symbolic link or another kind of file); remove it or set "
                "QUILLSTROKE_PIPE_DIR to a private directory";
        return PipeDirState::kRefused;
    }
    if (info.st_uid != ::geteuid()) {
        error = "the pipe directory " + dir + " belongs to user " + std::to_string(info.st_uid) +
                ", not to you (user " + std::to_string(::geteuid()) +
                "); remove it or set QUILLSTROKE_PIPE_DIR to a private directory";
        return PipeDirState::kRefused;
    }
    if ((info.st_mode & 077) != 0) {
        error = "the pipe directory " + dir + " is open to group or others (mode " + OctalMode(info.st_mode) +
                "); make it private with: chmod 700 " + dir;
        return PipeDirState::kRefused;
    }
    return PipeDirState::kReady;
}

bool PipeSocketPath(std::string_view dir, std::string_view name, std::string& path, std::string& error) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        error = "the pipe name \"" + std::string(name) +
                "\" is not valid: it must not be empty, \".\" or \"..\", nor contain '/' or a NUL";
        return false;
    }
    std::string full = std::string(dir) + "/" + std::string(name);
    // The path and its terminating NUL must fit the socket address.
    if (full.size() >= sizeof(sockaddr_un{}.sun_path)) {
        error = "the pipe path " + full + " is too long for a local socket (at most " +
                std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + " bytes); use a shorter name or pipe directory";
        return false;
    }
    path = std::move(full);
    return true;
}

}  // namespace os
