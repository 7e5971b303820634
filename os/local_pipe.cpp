// Connected pipe ends: client connection, the unnamed pair, reads and writes.
// The server end (creation and accept) lives in local_pipe_server.cpp.
#include "os/local_pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <thread>

#include "os/local_pipe_server_files.h"
#include "os/pipe_dir.h"

namespace os {
namespace {

bool IsRetryableConnectError(int error) {
    // No socket yet, or no listener yet; a full backlog is the "busy" case.
    return error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
}

// One connection attempt: the connected descriptor, or the errno value of
// the failure.
base::Result<base::UniqueFd, int> TryConnect(const std::string& path, bool inheritable) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return base::FailWith(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking so a full backlog answers EAGAIN instead of blocking past
    // the caller's time limit; the connected socket is made blocking again.
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | (inheritable ? 0 : SOCK_CLOEXEC), 0));
    if (!fd.Valid() || ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return base::FailWith(errno);
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return base::FailWith(errno);
    return fd;
}

// Fails unless the peer of the connected socket `fd` (the process that
// listens at `path`) runs as our own user: only the user's own broker may
// receive what this end sends.
base::Result<void> ServedByOurUser(int fd, const std::string& path) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        const int error = errno;
        return base::Fail("cannot tell which user serves the pipe " + path + ": " + std::strerror(error) +
                              "; nothing was sent to it",
                          error);
    }
    if (credentials.uid != ::geteuid()) {
        return base::Fail("the pipe " + path + " is served by user " + std::to_string(credentials.uid) +
                          ", not by you (user " + std::to_string(::geteuid()) + "); nothing was sent to it");
    }
    return {};
}

}  // namespace

std::chrono::microseconds ConnectRetryPause(std::chrono::steady_clock::duration elapsed) {
    constexpr std::chrono::milliseconds kQuickTries{200};
    return elapsed < kQuickTries ? std::chrono::microseconds(500) : std::chrono::microseconds(25'000);
}

PipeHandle::PipeHandle() noexcept = default;

PipeHandle::PipeHandle(base::UniqueFd fd) noexcept : fd_(std::move(fd)) {}

PipeHandle::~PipeHandle() { Close(); }

PipeHandle::PipeHandle(PipeHandle&& other) noexcept = default;

PipeHandle& PipeHandle::operator=(PipeHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::move(other.fd_);
        server_ = std::move(other.server_);
    }
    return *this;
}

bool PipeHandle::IsListening() const noexcept { return server_ && server_->listening; }

base::Result<PipeHandle> PipeHandle::Connect(std::string_view name, bool inheritable,
                                             std::chrono::milliseconds wait) {
    const PipeDirectoryChoice dir = ChoosePipeDirectory();
    const base::Result<std::string> path = PipeSocketPath(dir.path, name);
    if (!path) return base::FailWith(path.error());
    base::Result<PipeHandle> handle = ConnectUntil(*path, &dir.path, inheritable, wait);
    if (!handle && !dir.note.empty()) handle.error().text += " (" + dir.note + ")";
    return handle;
}

base::Result<PipeHandle> PipeHandle::ConnectPath(const std::string& path, bool inheritable,
                                                 std::chrono::milliseconds wait) {
    return ConnectUntil(path, nullptr, inheritable, wait);
}

base::Result<PipeHandle> PipeHandle::ConnectUntil(const std::string& path, const std::string* dir, bool inheritable,
                                                  std::chrono::milliseconds wait) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + wait;
    for (;;) {
        // The directory is checked before every try: the broker may still be
        // creating it, but a directory that is not private to us is never
        // trusted. Until it exists, the pipe is as missing as its socket.
        int failure = ENOENT;
        const base::Result<void, PipeDirFailure> ready =
            dir != nullptr ? PreparePipeDirectory(*dir, false) : base::Result<void, PipeDirFailure>();
        if (!ready && ready.error().kind == PipeDirFailure::Kind::kRefused) return base::Fail(ready.error().text);
        if (ready) {
            base::Result<base::UniqueFd, int> fd = TryConnect(path, inheritable);
            if (fd) {
                if (const base::Result<void> ours = ServedByOurUser(fd->Get(), path); !ours) {
                    return base::FailWith(ours.error());
                }
                return PipeHandle(std::move(*fd));
            }
            failure = fd.error();
        }
        const auto now = std::chrono::steady_clock::now();
        if (!IsRetryableConnectError(failure) || now >= deadline) {
            return base::Fail("cannot connect to the pipe " + path + ": " + std::strerror(failure), failure);
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(ConnectRetryPause(now - start), deadline - now));
    }
}

std::pair<PipeHandle, PipeHandle> PipeHandle::ConnectedPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
    return {PipeHandle(base::UniqueFd(fds[0])), PipeHandle(base::UniqueFd(fds[1]))};
}

bool PipeHandle::ReadSome(void* buffer, std::uint32_t& length) {
    if (!fd_.Valid() || IsListening()) {
        length = 0;
        return false;
    }
    if (length == 0) return true;
    for (;;) {
        const ssize_t got = ::recv(fd_.Get(), buffer, length, 0);
        if (got > 0) {
            length = static_cast<std::uint32_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        length = 0;
        return false;
    }
}

bool PipeHandle::WriteAll(const void* bytes, std::uint32_t length) {
    if (!fd_.Valid() || IsListening()) return false;
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    std::size_t left = length;
    while (left > 0) {
        const ssize_t sent = ::send(fd_.Get(), next, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return true;
}

void PipeHandle::Close() noexcept {
    // Disconnect, then close: the peer sees the connection end even where a
    // copy of the descriptor lives on (in a child process, say).
    if (fd_.Valid() && !IsListening()) ::shutdown(fd_.Get(), SHUT_RDWR);
    fd_.Close();
    server_.reset();  // removes our files, then gives up the name's lock
}

}  // namespace os
