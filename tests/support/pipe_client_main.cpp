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
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/local_pipe.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qs_pipe_client SOCKET_PATH [--send TEXT] [--expect-close SECONDS]\n");
    return 64;
}

// True once the peer has closed (end of stream or reset); false if it is
// still open when `seconds` have passed.
bool WaitForClose(os::PipeHandle& pipe, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{pipe.Descriptor(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char scratch[256];
        std::uint32_t length = sizeof scratch;
        if (!pipe.ReadSome(scratch, length)) return true;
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

    std::string error;
    os::PipeHandle pipe = os::PipeHandle::ConnectPath(path, false, std::chrono::seconds(5), &error);
    if (!pipe) {
        std::fprintf(stderr, "qs_pipe_client: %s\n", error.c_str());
        return 1;
    }
    std::printf("qs_pipe_client: connected to %s\n", path.c_str());
    if (text != nullptr) {
        if (!pipe.WriteAll(text, static_cast<std::uint32_t>(std::strlen(text)))) {
            std::fprintf(stderr, "qs_pipe_client: the connection was closed before \"%s\" could be sent\n", text);
            return close_wait >= 0 ? 0 : 1;
        }
        std::printf("qs_pipe_client: sent \"%s\"\n", text);
    }
    if (close_wait < 0) return 0;
    if (WaitForClose(pipe, close_wait)) {
        std::printf("qs_pipe_client: the server closed the connection\n");
        return 0;
    }
    std::printf("qs_pipe_client: the connection is still open after %d s\n", close_wait);
    return 2;
}
