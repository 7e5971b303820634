#include "os/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "os/file_mode.h"

namespace os {
namespace {

using Kind = TrustedFileFailure::Kind;

bool OwnedByUserOrRoot(const struct stat& info) { return info.st_uid == ::geteuid() || info.st_uid == 0; }

tl::unexpected<TrustedFileFailure> Fail(Kind kind, int error, std::string text) {
    return base::FailWith(TrustedFileFailure{kind, error, std::move(text)});
}

tl::unexpected<TrustedFileFailure> FailErrno(const std::string& what, const std::string& path) {
    const int error = errno;
    const Kind kind = error == ENOENT || error == ENOTDIR ? Kind::kMissing : Kind::kUnreadable;
    return Fail(kind, error, "cannot " + what + " " + path + ": " + std::strerror(error));
}

// What to do about a folder or file that others may change: chmod only what
// is the user's own; for anything else, a place of the user's own.
std::string Remedy(const std::string& path, const struct stat& info) {
    if (info.st_uid == ::geteuid() && !S_ISDIR(info.st_mode)) return "run chmod go-w " + path;
    if (info.st_uid == ::geteuid()) {
        return "run chmod go-w " + path + ", or keep the file in a folder that only you can change";
    }
    return "keep the file in a folder that only you or root can change";
}

// Whether someone other than the user (or root) can change the entries of
// the folder: its owner, a group that is not the user's own, or everyone.
// A sticky folder of root's (such as /tmp) lets nobody replace the entries of
// another, so it may be open to all.
bool FolderOpenToOthers(const struct stat& info) {
    if (!OwnedByUserOrRoot(info)) return true;
    if (info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0) return false;
    if ((info.st_mode & S_IWOTH) != 0) return true;
    return (info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid();
}

// How a folder is named in a refusal: by itself when it is the folder
// asked for, else as one on the way to `file`.
std::string FolderWhere(const std::string& path, const std::string& file) {
    return path == file ? "the folder " + path : "the folder " + path + " on the way to " + file;
}

// Checks one folder on its open descriptor.
base::Result<void, TrustedFileFailure> CheckFolder(int fd, const std::string& path, const std::string& file) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return FailErrno("examine the folder", path);
    if (!OwnedByUserOrRoot(info)) {
        return Fail(Kind::kUnsafe, 0,
                    FolderWhere(path, file) + " belongs to user " + std::to_string(info.st_uid) +
                        ", who could replace what it holds; keep the file in a folder of your own or of root's");
    }
    if (FolderOpenToOthers(info)) {
        return Fail(Kind::kUnsafe, 0,
                    FolderWhere(path, file) + " can be changed by other users (mode " + FileModeText(info.st_mode) +
                        "); " + Remedy(path, info));
    }
    return {};
}

// What a file that is not a regular one is, for messages.
std::string KindOfFile(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "of an unknown kind";
}

// Checks the status of a file that is to be used.
base::Result<void, TrustedFileFailure> CheckFile(const struct stat& info, const std::string& path) {
    if (!S_ISREG(info.st_mode)) return Fail(Kind::kNotAFile, 0, path + " is not a regular file but " + KindOfFile(info.st_mode));
    if (!OwnedByUserOrRoot(info)) {
        return Fail(Kind::kUnsafe, 0,
                    path + " belongs to user " + std::to_string(info.st_uid) +
                        ", not to you or root; use a copy of your own, writable only by you");
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Fail(Kind::kUnsafe, 0,
                    path + " can be changed by other users (mode " + FileModeText(info.st_mode) + "); " +
                        Remedy(path, info));
    }
    return {};
}

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

// Opens (O_PATH) the folder `resolved`, a path without links, "/" and each
// folder on its way checked on the descriptor it is looked up in; refusals
// name `about`, the file or folder that was asked for.
base::Result<base::UniqueFd, TrustedFileFailure> WalkFolders(std::string_view resolved, const std::string& about) {
    base::UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) return FailErrno("open the folder", "/");
    if (auto checked = CheckFolder(dir.Get(), "/", about); !checked) return base::FailWith(checked.error());
    std::string walked;
    const std::string_view rest = resolved;
    for (std::size_t start = 1; start < rest.size();) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        const std::string component(rest.substr(start, end - start));
        start = end + 1;
        if (component.empty()) continue;
        walked += "/" + component;
        base::UniqueFd next(::openat(dir.Get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid()) {
            // The folder was replaced by a link or something else after it was resolved.
            if (errno == ELOOP || errno == ENOTDIR) {
                return Fail(Kind::kUnsafe, errno,
                            "the folder " + walked + " on the way to " + about + " changed while it was being checked");
            }
            return FailErrno("open the folder", walked);
        }
        if (auto checked = CheckFolder(next.Get(), walked, about); !checked) return base::FailWith(checked.error());
        dir = std::move(next);
    }
    return dir;
}

}  // namespace

base::Result<base::UniqueFd, TrustedFileFailure> OpenTrustedFile(const std::string& named, FinalLink final_link) {
    if (named.empty() || named.front() != '/' || named.back() == '/') {
        return Fail(Kind::kUnreadable, EINVAL, "the path \"" + named + "\" does not name a file by its full path");
    }
    std::string path = named;
    if (final_link == FinalLink::kFollow) {
        const std::unique_ptr<char, FreeDeleter> target(::realpath(named.c_str(), nullptr));
        if (!target) return FailErrno("find", named);
        path = target.get();
    }
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);

    // The folders as they really are, links among them followed once; the
    // walk below then checks each of them on the descriptor it looks up in.
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(folder.c_str(), nullptr));
    if (!resolved) return FailErrno("find the folder", folder);

    auto dir = WalkFolders(resolved.get(), path);
    if (!dir) return base::FailWith(std::move(dir.error()));

    // O_NONBLOCK: a FIFO put in the file's place must not block the open.
    base::UniqueFd file(::openat(dir->Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.Valid()) {
        if (errno == ELOOP) {
            return Fail(Kind::kUnsafe, errno,
                        path + " is a symbolic link; name the file itself, whose place only you or root can change");
        }
        return FailErrno("open", path);
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) return FailErrno("examine", path);
    if (auto checked = CheckFile(info, path); !checked) return base::FailWith(std::move(checked.error()));
    return file;
}

base::Result<void, TrustedFileFailure> CheckTrustedFileIn(int folder, const std::string& name,
                                                          const std::string& path) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno("examine", path);
    if (S_ISLNK(info.st_mode)) return Fail(Kind::kUnsafe, 0, path + " is a symbolic link; it must be the file itself");
    return CheckFile(info, path);
}

base::Result<base::UniqueFd, TrustedFileFailure> OpenTrustedFolder(const std::string& named) {
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(named.c_str(), nullptr));
    if (!resolved) return FailErrno("find the folder", named);
    return WalkFolders(resolved.get(), resolved.get());
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace os
