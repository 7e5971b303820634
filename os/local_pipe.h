#pragma once
// A local pipe end: our stand-in for a named-pipe handle.
//
// A pipe named NAME is a Unix-domain stream socket at <pipe dir>/NAME (see
// pipe_dir.h). A PipeHandle is one of:
//   - invalid (the "no handle" value);
//   - a server end still waiting for its one connection: a listening socket,
//     its socket file and a lock file <pipe dir>/NAME.lock held with flock for
//     as long as the server end lives, so a second server end of the same name
//     fails while this one lives;
//   - a connected stream (server end after Accept, a client end, or one end
//     of a connected pair).
//
// Only a peer running as the same user is accepted, at either end: a server
// end closes a connection from another user's process, and a client end
// refuses a server end of another user before anything is sent. The socket
// file is removed as soon as the connection is accepted, and the lock file
// when the server end is closed; each only while the path still names our
// own file.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/unique_fd.h"

namespace os {

// How long a client end waits, by default, for the server end to appear.
inline constexpr std::chrono::milliseconds kDefaultPipeConnectWait{2000};

// The pause before the next try to connect, `elapsed` after the first: a
// broker that was just started listens within milliseconds, so it is tried
// every half millisecond at first (a try costs some microseconds), and every
// 25 ms once it is slow to come.
std::chrono::microseconds ConnectRetryPause(std::chrono::steady_clock::duration elapsed);

class PipeHandle {
public:
    PipeHandle() noexcept;
    ~PipeHandle();
    PipeHandle(PipeHandle&& other) noexcept;
    // Closes this end (see Close) before it takes the other one.
    PipeHandle& operator=(PipeHandle&& other) noexcept;
    PipeHandle(const PipeHandle&) = delete;
    PipeHandle& operator=(const PipeHandle&) = delete;

    bool IsValid() const noexcept { return fd_.Valid(); }
    explicit operator bool() const noexcept { return IsValid(); }
    // True for a server end that has not accepted its connection yet.
    bool IsListening() const noexcept;
    // The socket descriptor, or -1.
    int Descriptor() const noexcept { return fd_.Get(); }

    // Creates the server end of the pipe NAME in the pipe directory of the
    // environment (created if missing). Fails while another server end of that
    // name lives; a socket file left behind by a broker that died is replaced.
    static base::Result<PipeHandle> CreateServer(std::string_view name);
    static base::Result<PipeHandle> CreateServerIn(const std::string& dir, std::string_view name);

    // Waits for the first peer of the same user and makes this handle that
    // connection; peers of other users are closed at once and the wait goes
    // on. True at once for a handle that is already a connected stream.
    bool Accept();

    // Opens the client end of the pipe NAME in the pipe directory of the
    // environment, retrying (ConnectRetryPause) while the server end does not
    // exist yet or is busy, until `wait` has passed. A pipe directory that exists
    // but is not private to the user, or a server end that runs as another
    // user (SO_PEERCRED), is refused at once. `inheritable` leaves the
    // descriptor open across exec.
    static base::Result<PipeHandle> Connect(std::string_view name, bool inheritable,
                                           std::chrono::milliseconds wait = kDefaultPipeConnectWait);
    // The same for a socket path, without any check of its directory (the
    // server end's user is checked all the same).
    static base::Result<PipeHandle> ConnectPath(const std::string& path, bool inheritable,
                                               std::chrono::milliseconds wait);

    // Two connected stream ends without a name.
    static std::pair<PipeHandle, PipeHandle> ConnectedPair();

    // One read of at most `length` bytes; `length` becomes the number read.
    // The peer having closed its end (end of stream) is a failure, like a
    // broken pipe.
    bool ReadSome(void* buffer, std::uint32_t& length);

    // Writes the whole block, looping over partial writes and interruptions.
    // A closed peer is a failure, never a signal.
    bool WriteAll(const void* bytes, std::uint32_t length);

    // Shuts the connection down and closes it; removes our pipe files.
    void Close() noexcept;

private:
    struct ServerFiles;
    explicit PipeHandle(base::UniqueFd fd) noexcept;
    static base::Result<PipeHandle> ConnectUntil(const std::string& path, const std::string* dir, bool inheritable,
                                                std::chrono::milliseconds wait);

    base::UniqueFd fd_;
    // A server end's files; kept after the accept, until Close.
    std::unique_ptr<ServerFiles> server_;
};

}  // namespace os
