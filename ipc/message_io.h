#pragma once
// The two ways every part of the system turns messages into bytes and back:
// EncodeMessage builds one message in an encoder, ReadMessage feeds a decoder
// from a byte source until it holds one message. The channel, the client,
// the tests, the fuzz targets and the benchmarks all go through these.

#include <cstdint>
#include <span>

#include "ipc/result_codes.h"

namespace ipc {

// Encodes message `msg_id` with `count` arguments into `encoder`: Begin,
// `write_argument(encoder, i)` for i = 0 .. count-1 (each writes one argument
// and returns false when it is refused), SetMsgId, Finish. On kOk `block` is
// the encoded message, one block to write as it is, valid until the encoder
// is changed or destroyed. Otherwise nothing is fit to send and the result
// says why: kEncodeUnfinished (a negative count, or the message could not be
// finished), kBadValueType (an argument was refused) or kEncodeNoBytes.
template <class MsgEncoder, class WriteArgument>
std::int32_t EncodeMessage(MsgEncoder& encoder, std::int32_t msg_id, std::int32_t count,
                           WriteArgument&& write_argument, std::span<const std::uint8_t>& block) {
    block = {};
    if (!encoder.Begin(count)) return kEncodeUnfinished;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!write_argument(encoder, i)) return kBadValueType;
    }
    encoder.SetMsgId(msg_id);
    if (!encoder.Finish()) return kEncodeUnfinished;
    std::uint32_t size = 0;
    const void* bytes = encoder.GetBuffer(size);
    if (bytes == nullptr) return kEncodeNoBytes;
    block = {static_cast<const std::uint8_t*>(bytes), size};
    return kOk;
}

enum class ReadResult {
    kMessage,      // the decoder holds one whole message
    kEndOfStream,  // the source had no more bytes before the message was whole
    kInvalid,      // the bytes are not a message (the decoder stays so until Reset)
};

// Feeds `decoder` until it has decoded one message or found the bytes
// invalid. Bytes that are already buffered are decoded first; only when the
// decoder needs more is `receive(data, size)` called, which points `data` at
// the next bytes and sets `size`, or returns false at the end of the stream.
// Bytes beyond the message stay buffered in the decoder for the next one.
template <class MsgDecoder, class Receive>
ReadResult ReadMessage(MsgDecoder& decoder, Receive&& receive) {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    do {
        data = nullptr;
        size = 0;
        if (decoder.NeedsInput() && !receive(data, size)) return ReadResult::kEndOfStream;
    } while (decoder.Feed(data, size));
    return decoder.IsComplete() ? ReadResult::kMessage : ReadResult::kInvalid;
}

}  // namespace ipc
