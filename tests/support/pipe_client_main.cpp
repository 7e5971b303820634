// qs_pipe_client: a tiny pipe client for tests that must run as another
// process (for example as another user).
//
//   qs_pipe_client SOCKET_PATH [--send TEXT] [--expect-close SECONDS]
//
// Connects to SOCKET_PATH (waiting up to 5 s for it to appear) and sends TEXT
// if given. With --expect-close it then waits up to SECONDS for the server to
// close the connection: exit 0 if it did, 2 if the connection was still open.
// Without it, closes its end and exits 0. Exit 1 for a failure to connect or
// send, 64 for a usage error.
//
// It plays an intruder as well as a client, so it connects with a bare
// socket: our own client end (os::PipeHandle) refuses a server end of
// another user before it sends anything.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qs_pipe_client SOCKET_PATH [--send TEXT] [--expect-close SECONDS]\n");
    return 64;
}

// A socket connected to `path`, tried again for up to five seconds while
// nothing listens there yet; invalid, with errno set, when none could be made.
base::UniqueFd Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return base::UniqueFd();
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.Valid()) return fd;
        if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
        const int error = errno;
        if ((error != ENOENT && error != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) {
            errno = error;
            return base::UniqueFd();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool SendAll(int fd, const char* text) {
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t sent = ::send(fd, text, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        text += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return true;
}

// True once the peer has closed (end of stream or reset); false if it is
// still open when `seconds` have passed.
bool WaitForClose(int fd, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char scratch[256];
        const ssize_t got = ::recv(fd, scratch, sizeof scratch, 0);
        if (got == 0 || (got < 0 && errno != EINTR)) return true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string path = argv[1];
    const char* text = nullptr;
    int close_wait = -1;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--send") == 0 && i + 1 < argc) {
            text = argv[++i];
        } else if (std::strcmp(argv[i], "--expect-close") == 0 && i + 1 < argc) {
            close_wait = std::atoi(argv[++i]);
        } else {
            return Usage();
        }
    }

    const base::UniqueFd pipe = Connect(path);
    if (!pipe.Valid()) {
        std::fprintf(stderr, "qs_pipe_client: cannot connect to the pipe %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::printf("qs_pipe_client: connected to %s\n", path.c_str());
    if (text != nullptr) {
        if (!SendAll(pipe.Get(), text)) {
            std::fprintf(stderr, "qs_pipe_client: the connection was closed before \"%s\" could be sent\n", text);
            return close_wait >= 0 ? 0 : 1;
        }
        std::printf("qs_pipe_client: sent \"%s\"\n", text);
    }
    if (close_wait < 0) return 0;
    if (WaitForClose(pipe.Get(), close_wait)) {
        std::printf("qs_pipe_client: the server closed the connection\n");
        return 0;
    }
    std::printf("qs_pipe_client: the connection is still open after %d s\n", close_wait);
    return 2;
}
