/*
 * Picks the directory for pipe sockets from settings, checks or creates it, and builds socket
 * paths inside it. The steps are separate: ChoosePipeDirectoryFrom only reads settings and
 * examines one path, PreparePipeDirectory creates and judges, and PipeSocketPath works on text
 * alone. A chosen path is therefore no promise of a usable directory until PreparePipeDirectory
 * has accepted it.
 */
#include "os/pipe_dir.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/environment.h"
#include "base/xdg_dirs.h"
#include "os/file_mode.h"

namespace os {
namespace {

constexpr char kOwnDirectory[] = "set QUILLSTROKE_PIPE_DIR to a private directory of your own";

// Works on the text alone, without resolving links: "/tmp/../tmp/" becomes "/tmp/", then "/tmp".
// The size test keeps "/" itself from becoming empty.
std::string Normal(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// A directory that other users share, or that the system needs as it is:
// never one to make private, nor to hold the broker's sockets.
bool IsSharedDirectory(const std::string& dir, const struct stat& info) {
    static constexpr const char* kSystem[] = {
        "/",      "/tmp",  "/var/tmp", "/dev/shm", "/dev",  "/run",  "/run/user", "/run/lock", "/var",
        "/usr",   "/usr/local", "/etc", "/home", "/opt", "/srv", "/mnt", "/media", "/proc", "/sys",
        "/boot",  "/root", "/bin",  "/sbin",  "/lib",  "/lib64", "/usr/bin", "/usr/lib", "/usr/share",
    };
    const std::string normal = Normal(dir);
    if (std::find(std::begin(kSystem), std::end(kSystem), normal) != std::end(kSystem)) return true;
    if (const std::filesystem::path home = base::HomeDirectory(); !home.empty() && Normal(home.string()) == normal) {
        return true;
    }
    // Either bit is enough, so a directory missing from the list is still caught by its mode:
    // 01777 has both, 0777 only the second.
    return (info.st_mode & (S_ISVTX | S_IWOTH)) != 0;
}

// Tries the whole path first and climbs only on ENOENT: for /a/b/c with just /a there, c fails, b
// is made, then c is tried again. EEXIST counts as success whatever kind of file is there, so the
// caller must examine the result.
bool MakeDirectories(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const std::string parent = std::filesystem::path(dir).parent_path().string();
    if (parent.empty() || parent == dir || !MakeDirectories(parent)) return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

PipeDirectoryChoice ChoosePipeDirectory(const std::string& shared_tmp) {
    return ChoosePipeDirectoryFrom(
        [](const char* name) -> std::optional<std::string> {
            const char* value = base::EnvironmentSetting(name);
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        },
        shared_tmp);
}

PipeDirectoryChoice ChoosePipeDirectoryFrom(const SettingReader& setting, const std::string& shared_tmp) {
    if (std::optional<std::string> dir = setting("QUILLSTROKE_PIPE_DIR")) return {std::move(*dir), {}};
    if (const std::optional<std::string> runtime = setting("XDG_RUNTIME_DIR")) return {*runtime + "/quillstroke", {}};
    // Neither is set: <shared_tmp>/quillstroke-<uid>, or the home's stand-in.
    const std::string usual = shared_tmp + "/quillstroke-" + std::to_string(::geteuid());
    struct stat info {};
    if (::lstat(usual.c_str(), &info) != 0 || (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())) {
        return {usual, {}};
    }
    // Someone else was there first: a name in a shared folder cannot be
    // taken back, so the broker and its clients meet in the home instead.
    const std::filesystem::path home = base::HomeDirectory();
    // With no home to turn to, the taken path is returned without a note; PreparePipeDirectory
    // refuses it as long as it stays taken.
    if (home.empty()) return {usual, {}};
    const std::string fallback = (home / ".cache" / "quillstroke" / "pipes").string();
    const std::string held = S_ISDIR(info.st_mode) ? "belongs to user " + std::to_string(info.st_uid)
                                                   : "is not a directory of yours";
    return {fallback, usual + " " + held + ", so the pipe directory is " + fallback + " instead"};
}

std::string PipeDirectoryPath() { return ChoosePipeDirectory().path; }

base::Result<void, PipeDirFailure> PreparePipeDirectory(const std::string& dir, bool create) {
    const auto refuse = [](std::string text) {
        return base::FailWith(PipeDirFailure{PipeDirFailure::Kind::kRefused, std::move(text)});
    };
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        if (errno != ENOENT) return refuse("cannot examine the pipe directory " + dir + ": " + std::strerror(errno));
        if (!create) {
            return base::FailWith(
                PipeDirFailure{PipeDirFailure::Kind::kMissing, "the pipe directory " + dir + " does not exist"});
        }
        if (!MakeDirectories(dir)) {
            return refuse("cannot create the pipe directory " + dir + ": " + std::strerror(errno) + "; " +
                          kOwnDirectory);
        }
        // The first lstat filled in nothing; the checks below must judge what stands there now,
        // which another process may have made meanwhile.
        if (::lstat(dir.c_str(), &info) != 0) {
            return refuse("cannot examine the pipe directory " + dir + ": " + std::strerror(errno));
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        return refuse("the pipe directory " + dir + " is not a directory (a symbolic link or another kind of file); " +
                      (info.st_uid == ::geteuid() ? "remove it or " : "") + kOwnDirectory);
    }
    // Must precede the mode check, whose advice is chmod 700: a root process given /tmp would pass
    // the owner check and be told to close it to everyone else.
    if (IsSharedDirectory(dir, info)) {
        return refuse("the pipe directory " + dir +
                      " is a directory that other users share or the system needs; it cannot hold private sockets: " +
                      kOwnDirectory);
    }
    if (info.st_uid != ::geteuid()) {
        return refuse("the pipe directory " + dir + " belongs to user " + std::to_string(info.st_uid) +
                      ", not to you (user " + std::to_string(::geteuid()) + "); " + kOwnDirectory);
    }
    // 0700 leaves no bits under the mask; 0750 leaves 050 and is refused.
    if ((info.st_mode & 077) != 0) {
        return refuse("the pipe directory " + dir + " is open to group or others (mode " +
                      FileModeText(info.st_mode) + "); make it private with: chmod 700 " + dir);
    }
    return {};
}

base::Result<std::string> PipeSocketPath(std::string_view dir, std::string_view name) {
    // A '/' could lead out of the directory, and a NUL would cut the path short once it is passed
    // as a C string.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return base::Fail("the pipe name \"" + std::string(name) +
                          "\" is not valid: it must not be empty, \".\" or \"..\", nor contain '/' or a NUL");
    }
    // BindAndListen copies size() + 1 bytes into sun_path on the strength of the check below: with
    // Linux's 108 bytes, a path of 107 passes and one of 108 fails.
    std::string path = std::string(dir) + "/" + std::string(name);
    // The path and its terminating NUL must fit the socket address.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return base::Fail("the pipe path " + path + " is too long for a local socket (at most " +
                          std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) +
                          " bytes); use a shorter name or pipe directory");
    }
    return path;
}

}  // namespace os
