#pragma once
// Raw byte transport over one end of a local pipe. It does no framing: the
// channel hands it each encoded message as one block to write, and asks it
// for more bytes whenever the decoder needs them. Everything blocks.

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/receive_size.h"
#include "ipc/result_codes.h"
#include "os/local_pipe.h"

class PipeTransport {
public:
    // Size of each receive, and of the receive buffer once it is first used.
    static constexpr std::uint32_t kReceiveSize = ipc::kReceiveBytes;
    // Send's result when the write failed.
    static constexpr int kSendFailed = ipc::kWriteFailed;

    PipeTransport();
    ~PipeTransport();
    PipeTransport(const PipeTransport&) = delete;
    PipeTransport& operator=(const PipeTransport&) = delete;

    // Takes the pipe in every case. With `connect`, waits until a client has
    // connected (one that connected before this call counts); false if that
    // fails. Without `connect`, true at once.
    bool OpenServer(os::PipeHandle pipe, bool connect);

    // True while the transport holds a pipe end.
    bool IsOpen() const;

    // The descriptor of the pipe end it holds, for waiting on it; -1 when it
    // holds none.
    int Descriptor() const;

    // Writes the block: 0 on success, kSendFailed on failure.
    int Send(const void* bytes, std::uint32_t length);

    // One read of at most kReceiveSize bytes into the transport's own buffer, which
    // is allocated once and reused. Returns the buffer with `length` set to
    // the number of bytes read, or null when the read failed (the peer
    // closed its end, or no pipe). The bytes are valid until the next call.
    const std::uint8_t* Receive(std::uint32_t& length);

    // Writes the whole block; true on success.
    bool Write(const void* bytes, std::uint32_t length);

    // One read into `buffer`; on entry `length` is its room, on return the
    // number of bytes read. True on success.
    bool Read(void* buffer, std::uint32_t& length);

    // Takes any pipe end without connecting it; always true.
    bool Attach(os::PipeHandle pipe);

    // Disconnects and closes the pipe end. Afterwards the transport holds no
    // pipe, so a closed descriptor can never be used again.
    void Close();

    // Creates the server end of the pipe `name` as its first and only
    // instance; an invalid handle on failure.
    static os::PipeHandle CreateServerPipe(const std::u16string& name);

    // Opens the client end of the pipe `name`, retrying while it does not
    // exist yet or is busy, for at most 2000 ms. `inheritable` leaves the
    // descriptor open across exec. `allow_impersonation` has no meaning for
    // local sockets (a server can never act with its client's rights) and is
    // accepted only so callers read the same everywhere.
    static os::PipeHandle OpenClientPipe(const std::u16string& name, bool inheritable,
                                               bool allow_impersonation);

private:
    os::PipeHandle pipe_;
    std::vector<std::uint8_t> buffer_;
};

// Two connected ends of a pipe with a generated name "ko.<pid>.<tick>.<n>"
// (lower-case hexadecimal; n counts the pairs made by this process, from 1).
// Both ends are valid only if the whole construction succeeded.
struct PipePair {
    explicit PipePair(bool inheritable_client);

    // The next generated name; each call takes the next number.
    static std::u16string GenerateName();

    os::PipeHandle server;
    os::PipeHandle client;
};
