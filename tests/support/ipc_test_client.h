#pragma once
// A small protocol client for tests: speaks to a broker (or to a channel over
// a socket pair) with our own encoder and decoder. It sends messages built
// from values, or raw bytes, and reads back one decoded message at a time
// with a deadline, telling a reply from a closed connection and from silence.
// It can also take a message without values, which our decoder refuses
// unless asked to accept it.

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ipc/decoded_msg.h"
#include "ipc/decoder.h"
#include "ipc/message_io.h"
#include "ipc/receive_size.h"
#include "ipc/value.h"
#include "os/local_pipe.h"
#include "tests/support/broker_launch.h"
#include "tests/support/wire_bytes.h"

namespace qs_test {

// What one read for a message brought.
struct IpcReply {
    enum class Status {
        kMessage,  // a whole message: msg_id and values are set
        kClosed,   // the peer closed the connection before a whole message came
        kSilent,   // nothing complete arrived before the deadline
        kInvalid,  // the bytes are not a message our decoder accepts
    };
    Status status = Status::kSilent;
    std::int32_t msg_id = -1;
    std::vector<ipc::Value> values;
};

class IpcTestClient {
public:
    explicit IpcTestClient(os::PipeHandle pipe) : pipe_(std::move(pipe)) {}
    IpcTestClient(const IpcTestClient&) = delete;
    IpcTestClient& operator=(const IpcTestClient&) = delete;

    bool IsConnected() const { return pipe_.IsValid(); }

    // Encodes the message and writes it in one piece.
    bool Send(std::int32_t msg_id, std::vector<ipc::Value> values) {
        return SendRaw(EncodeMessage(msg_id, std::move(values)));
    }

    bool SendRaw(const WireBytes& bytes) {
        return pipe_.WriteAll(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    // Writes the bytes one at a time, each only after the peer has read the
    // one before, so every read on the other side takes exactly one byte.
    // False if a write fails or the peer stops reading for `deadline`.
    bool SendBytewise(const WireBytes& bytes, std::chrono::milliseconds deadline = kPromptly) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (std::uint8_t byte : bytes) {
            if (!pipe_.WriteAll(&byte, 1)) return false;
            // Bytes written here stay charged to this socket until the peer
            // has read them.
            int unread = 1;
            while (::ioctl(pipe_.Descriptor(), SIOCOUTQ, &unread) == 0 && unread > 0) {
                if (std::chrono::steady_clock::now() >= until) return false;
                std::this_thread::yield();
            }
        }
        return true;
    }

    // Ends our sending direction: the other side reads end of stream once it
    // has taken what was sent, while replies can still be read here.
    void ShutdownSending() { ::shutdown(pipe_.Descriptor(), SHUT_WR); }

    // Reads until one whole message is decoded, the peer closes, or the
    // deadline passes. Bytes of a following message stay buffered for the
    // next call.
    IpcReply ReadReply(std::chrono::milliseconds deadline = kPromptly) { return Read(deadline, false); }

    // Like ReadReply, but also takes a message without values, which our
    // decoder refuses by default: the exact six-word block (header with count
    // 0 and total length 6, end marker, trailer) comes back as kMessage with
    // its id and no values. Any other undecodable bytes are still kInvalid.
    IpcReply ReadReplyOrEmpty(std::chrono::milliseconds deadline = kPromptly) { return Read(deadline, true); }

    os::PipeHandle& Pipe() { return pipe_; }

private:
    enum class ChunkResult { kRead, kClosed, kSilent };

    // Reads what is there, waiting until `until`.
    ChunkResult ReadChunk(std::chrono::steady_clock::time_point until, std::uint8_t* chunk, std::uint32_t& length) {
        if (!WaitReadable(until)) return ChunkResult::kSilent;
        length = kChunkBytes;
        if (!pipe_.ReadSome(chunk, length)) return ChunkResult::kClosed;
        return ChunkResult::kRead;
    }

    IpcReply Read(std::chrono::milliseconds deadline, bool accept_empty) {
        IpcReply reply;
        if (invalid_) {
            reply.status = IpcReply::Status::kInvalid;
            return reply;
        }
        const auto until = std::chrono::steady_clock::now() + deadline;
        decoder_.AcceptEmptyMessage(accept_empty);
        std::uint8_t chunk[kChunkBytes];
        ChunkResult last = ChunkResult::kRead;
        const ipc::ReadResult read = ipc::ReadMessage(decoder_, [&](const std::uint8_t*& data, std::uint32_t& size) {
            last = ReadChunk(until, chunk, size);
            data = chunk;
            return last == ChunkResult::kRead;
        });
        if (read == ipc::ReadResult::kEndOfStream) {
            if (last == ChunkResult::kClosed) reply.status = IpcReply::Status::kClosed;
            return reply;
        }
        if (read == ipc::ReadResult::kInvalid) {
            invalid_ = true;
            reply.status = IpcReply::Status::kInvalid;
            return reply;
        }
        reply.status = IpcReply::Status::kMessage;
        reply.msg_id = message_.GetMsgId();
        for (std::int32_t i = 0; i < message_.GetCount(); ++i) reply.values.push_back(*message_.GetAt(i));
        message_.Clear();
        decoder_.Reset();
        return reply;
    }

    bool WaitReadable(std::chrono::steady_clock::time_point until) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{pipe_.Descriptor(), POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
            if (ready > 0) return true;
        }
    }

    static constexpr std::uint32_t kChunkBytes = ipc::kReceiveBytes;

    os::PipeHandle pipe_;
    ipc::DecodedMsg message_;
    ipc::Decoder decoder_{&message_};
    bool invalid_ = false;
};

}  // namespace qs_test
