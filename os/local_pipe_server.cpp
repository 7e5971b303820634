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

std::string Describe(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes the exclusive lock that marks a live server end of this name. The
// lock file may be removed and re-created by the broker that held it just
// before us; after locking, the path must still name the file we locked.
base::UniqueFd LockPipeName(const std::string& socket_path, const std::string& lock_path, std::string& error) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        OwnedFileCreation creation;
        // O_NONBLOCK: a FIFO planted at the path must not block the open.
        base::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (!fd.Valid()) {
            error = Describe("cannot open the lock file", lock_path);
            return base::UniqueFd();
        }
        struct stat locked {};
        if (::fstat(fd.Get(), &locked) != 0 || !S_ISREG(locked.st_mode)) {
            error = "the lock file " + lock_path + " is not a regular file; remove it";
            return base::UniqueFd();
        }
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? "the pipe " + socket_path + " is in use by another broker"
                                         : Describe("cannot lock", lock_path);
            return base::UniqueFd();
        }
        struct stat now {};
        if (::lstat(lock_path.c_str(), &now) == 0 && SameFile(now, locked)) {
            ::fchmod(fd.Get(), 0600);
            creation.Register(lock_path, locked);
            return fd;
        }
    }
    error = "cannot lock " + lock_path + ": it keeps being replaced";
    return base::UniqueFd();
}

// With the name's lock held, a socket file at the path is one that a broker
// left behind when it died: remove it. Anything else at the path is kept and
// makes the creation fail.
bool ClearStaleSocket(const std::string& path, std::string& error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        error = Describe("cannot examine", path);
        return false;
    }
    if (!S_ISSOCK(info.st_mode)) {
        error = "cannot create the pipe " + path + ": a file that is not a socket is in the way";
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = Describe("cannot remove the stale socket", path);
        return false;
    }
    return true;
}

base::UniqueFd BindAndListen(const std::string& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);  // length checked by PipeSocketPath
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        error = Describe("cannot create a socket for", path);
        return base::UniqueFd();
    }
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = Describe("cannot bind", path);
        return base::UniqueFd();
    }
    // The directory is already private; the socket is made private too.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.Get(), 1) != 0) {
        error = Describe("cannot listen on", path);
        ::unlink(path.c_str());
        return base::UniqueFd();
    }
    return fd;
}

}  // namespace

PipeHandle PipeHandle::CreateServer(std::string_view name, std::string* error) {
    const PipeDirectoryChoice dir = ChoosePipeDirectory();
    if (!dir.note.empty()) base::Trace("pipe: " + dir.note);
    PipeHandle handle = CreateServerIn(dir.path, name, error);
    if (!handle.IsValid() && error != nullptr && !dir.note.empty()) *error += " (" + dir.note + ")";
    return handle;
}

PipeHandle PipeHandle::CreateServerIn(const std::string& dir, std::string_view name, std::string* error) {
    std::string message;
    std::string path;
    auto fail = [&]() {
        if (error != nullptr) *error = message;
        return PipeHandle();
    };
    // The name is checked before anything is created.
    if (!PipeSocketPath(dir, name, path, message)) return fail();
    if (PreparePipeDirectory(dir, true, message) != PipeDirState::kReady) return fail();

    auto files = std::make_unique<ServerFiles>();
    files->socket_path = path;
    files->lock_path = path + ".lock";
    files->lock = LockPipeName(path, files->lock_path, message);
    if (!files->lock.Valid()) return fail();
    if (!ClearStaleSocket(path, message)) return fail();

    base::UniqueFd fd;
    {
        OwnedFileCreation creation;
        fd = BindAndListen(path, message);
        if (!fd.Valid()) return fail();
        struct stat bound {};
        if (::lstat(path.c_str(), &bound) != 0) {
            message = Describe("cannot examine", path);
            ::unlink(path.c_str());
            return fail();
        }
        creation.Register(path, bound);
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
