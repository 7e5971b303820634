// The server end of a local pipe: creation as the first and only instance of
// its name, and the accept of its one connection.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/trace.h"
#include "os/local_pipe.h"
#include "os/local_pipe_server_files.h"
#include "os/owned_files.h"
#include "os/pipe_dir.h"

namespace os {
namespace {

constexpr int kLockAttempts = 8;

// The failure of the system call that just failed, with its errno.
tl::unexpected<base::Failure> Describe(const std::string& what, const std::string& path) {
    const int error = errno;
    return base::Fail(what + " " + path + ": " + std::strerror(error), error);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes the exclusive lock that marks a live server end of this name. The
// lock file may be removed and re-created by the broker that held it just
// before us; after locking, the path must still name the file we locked.
base::Result<base::UniqueFd> LockPipeName(const std::string& socket_path, const std::string& lock_path) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        OwnedFileCreation creation;
        // O_NONBLOCK: a FIFO planted at the path must not block the open.
        base::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (!fd.Valid()) return Describe("cannot open the lock file", lock_path);
        struct stat locked {};
        if (::fstat(fd.Get(), &locked) != 0 || !S_ISREG(locked.st_mode)) {
            return base::Fail("the lock file " + lock_path + " is not a regular file; remove it");
        }
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return base::Fail("the pipe " + socket_path + " is in use by another broker");
            return Describe("cannot lock", lock_path);
        }
        struct stat now {};
        if (::lstat(lock_path.c_str(), &now) == 0 && SameFile(now, locked)) {
            ::fchmod(fd.Get(), 0600);
            creation.Register(lock_path, locked);
            return fd;
        }
    }
    return base::Fail("cannot lock " + lock_path + ": it keeps being replaced");
}

// With the name's lock held, a socket file at the path is one that a broker
// left behind when it died: remove it. Anything else at the path is kept and
// makes the creation fail.
base::Result<void> ClearStaleSocket(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return Describe("cannot examine", path);
    }
    if (!S_ISSOCK(info.st_mode)) {
        return base::Fail("cannot create the pipe " + path + ": a file that is not a socket is in the way");
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Describe("cannot remove the stale socket", path);
    return {};
}

base::Result<base::UniqueFd> BindAndListen(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);  // length checked by PipeSocketPath
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return Describe("cannot create a socket for", path);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Describe("cannot bind", path);
    }
    // The directory is already private; the socket is made private too.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.Get(), 1) != 0) {
        tl::unexpected<base::Failure> failure = Describe("cannot listen on", path);
        ::unlink(path.c_str());
        return failure;
    }
    return fd;
}

}  // namespace

base::Result<PipeHandle> PipeHandle::CreateServer(std::string_view name) {
    const PipeDirectoryChoice dir = ChoosePipeDirectory();
    if (!dir.note.empty()) base::Trace("pipe: " + dir.note);
    base::Result<PipeHandle> handle = CreateServerIn(dir.path, name);
    if (!handle && !dir.note.empty()) handle.error().text += " (" + dir.note + ")";
    return handle;
}

base::Result<PipeHandle> PipeHandle::CreateServerIn(const std::string& dir, std::string_view name) {
    // The name is checked before anything is created.
    const base::Result<std::string> path = PipeSocketPath(dir, name);
    if (!path) return base::FailWith(path.error());
    if (const auto ready = PreparePipeDirectory(dir, true); !ready) return base::Fail(ready.error().text);

    auto files = std::make_unique<ServerFiles>();
    files->socket_path = *path;
    files->lock_path = *path + ".lock";
    base::Result<base::UniqueFd> lock = LockPipeName(*path, files->lock_path);
    if (!lock) return base::FailWith(lock.error());
    files->lock = std::move(*lock);
    if (const base::Result<void> cleared = ClearStaleSocket(*path); !cleared) return base::FailWith(cleared.error());

    base::UniqueFd fd;
    {
        OwnedFileCreation creation;
        base::Result<base::UniqueFd> bound_fd = BindAndListen(*path);
        if (!bound_fd) return base::FailWith(bound_fd.error());
        fd = std::move(*bound_fd);
        struct stat bound {};
        if (::lstat(path->c_str(), &bound) != 0) {
            tl::unexpected<base::Failure> failure = Describe("cannot examine", *path);
            ::unlink(path->c_str());
            return failure;
        }
        creation.Register(*path, bound);
    }
    files->socket_present = true;

    PipeHandle handle(std::move(fd));
    handle.server_ = std::move(files);
    return handle;
}

bool PipeHandle::Accept() {
    if (!fd_.Valid()) return false;
    if (!IsListening()) return true;  // already connected
    const uid_t self = ::geteuid();
    for (;;) {
        base::UniqueFd peer(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer.Valid()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return false;
        }
        // A refused peer is closed as the loop goes on.
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(peer.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
            base::Trace("pipe: refused a connection whose user cannot be identified");
            continue;
        }
        if (credentials.uid != self) {
            base::Trace("pipe: refused a connection from user " + std::to_string(credentials.uid) +
                        ": only the broker's own user may connect");
            continue;
        }
        // The one connection is made: the name is no longer offered.
        server_->RemoveSocket();
        fd_ = std::move(peer);  // closes the listening socket
        server_->listening = false;
        return true;
    }
}

}  // namespace os
