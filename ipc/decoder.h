#pragma once
// ipc::Decoder rebuilds one message at a time from bytes that arrive in
// pieces of any size, into the ipc::DecodedMsg it was given.
//
// Its owner drives it with ReadMessage (message_io.h): Feed new bytes while
// NeedsInput(), else Feed(nullptr, 0), as long as Feed returns true; then
// IsComplete() tells a decoded message from an invalid one. After a decoded
// message: Clear the sink, Reset the decoder, start over; bytes of a
// following message stay buffered.
//
// Each section (header, type table, arguments, trailer) is parsed once, when
// all of it is buffered. Argument payloads must lie within the words that the
// header's total length announces before the trailer; a message whose total
// is larger than its content is accepted, the decoder just waits for that
// many words. Memory for one message is bounded by the total-length limit.
//
// A Blob argument of 2 MiB or more is not copied out of the buffer: its value
// shares the buffer (see Value::SharingBlob) and keeps it alive, and the
// decoder goes on in a new buffer of the same capacity as soon as the message
// is complete (or, after an invalid one, before it takes new bytes). Nothing
// that a value shares is ever changed, so a value may outlive the decoder and
// every later message. Which blobs share depends on their length alone, never
// on how the bytes arrived.
//
// An observer, when set, is shown the bytes of a first argument of type Blob
// as they arrive (see blob_observer.h), in place in the decoder's buffer; the
// decoder calls its BlobBegin, BlobBytes and BlobBytesMoving (before the
// buffer grows or drops the message), never BlobDone, which belongs to
// whoever dispatches messages.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ipc/blob_observer.h"
#include "ipc/message_allocator.h"
#include "ipc/decoded_msg.h"

namespace ipc {

class Decoder {
public:
    enum class StepResult { Continue = 1, NeedMore, Complete, Invalid };

    // Blob arguments of `shared_blob_bytes` or more share the buffer.
    static constexpr auto kDefaultSharedBlobBytes = static_cast<std::uint32_t>(kHugePageBytes);

    // `shared_blob_bytes` other than the default only for the decoder's
    // fuzzer, which reaches the sharing path with small inputs that way.
    explicit Decoder(DecodedMsg* sink, std::uint32_t shared_blob_bytes = kDefaultSharedBlobBytes);
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Appends the bytes (unless data is null) and decodes as far as they go.
    // True while more input is needed; false once a message is complete or the
    // bytes are not a valid message. After an invalid message every further
    // Feed returns false until Reset.
    bool Feed(const std::uint8_t* data, std::uint32_t size);

    // True when the buffered bytes cannot be decoded further without a read:
    // not even one whole word is buffered, or the last Feed needed more. When
    // false, a Feed without data decodes what is buffered.
    bool NeedsInput() const;
    bool IsComplete() const { return state_ == State::Done; }

    // Back to the start of a message; buffered bytes are kept.
    void Reset();

    // Shows first Blob arguments to `observer` (null: to nobody) from the
    // next message on. The observer must outlive its use.
    void SetBlobObserver(BlobObserver* observer) { observer_ = observer; }

    // With `accept` set, a message without values is decoded too (to a sink
    // with no values), but only as its exact six words: header with count 0
    // and total 6, end marker, trailer. Off by default: a count of 0 is then
    // invalid. Holds from the next header on, across Reset.
    void AcceptEmptyMessage(bool accept) { accept_empty_ = accept; }

private:
    enum class State { Header, TypeTable, Arguments, Trailer, Done };

    StepResult Step();
    StepResult StepHeader();
    StepResult StepTypeTable();
    StepResult StepArguments();
    StepResult StepTrailer();
    // After a finished section: go on if a further word is buffered.
    StepResult AfterSection() const;

    void Append(const std::uint8_t* data, std::uint32_t size);
    // Leaves the buffer to the values that share it and goes on in a new one
    // of the same capacity, holding the buffered bytes from `keep_from` on.
    void Unshare(std::size_t keep_from);
    bool Available(std::uint64_t words) const;
    std::uint32_t ReadWord();
    // Reads a length-counted argument (narrow: bytes; wide: 16-bit units)
    // whose words must fit in the budget of words left for payloads.
    bool ReadCounted(std::int32_t code, bool wide, std::uint64_t& budget);
    // Hands the observer the bytes of a first Blob argument that arrived
    // since it last saw them.
    void ObserveFirstBlob();
    // Tells the observer, when it has been shown bytes, that the buffer is
    // about to move them.
    void BlobBytesMoving();

    enum class Observation { Undecided, Watching, Skipped };

    DecodedMsg* sink_;
    using Buffer = std::vector<std::uint8_t, MessageAllocator<std::uint8_t>>;
    std::shared_ptr<Buffer> buffer_;  // shared with the large Blob values it holds
    std::vector<std::uint32_t> types_;
    State state_ = State::Header;
    std::int32_t argc_ = -1;
    std::uint32_t remaining_ = ~0u;
    std::size_t read_pos_ = 0;
    std::size_t message_bytes_ = 0;  // announced size of the message under way
    StepResult last_result_{};
    bool accept_empty_ = false;
    std::uint32_t shared_blob_bytes_;

    BlobObserver* observer_ = nullptr;
    Observation observation_ = Observation::Undecided;
    std::uint32_t blob_size_ = 0;      // of the blob being watched
    std::uint32_t blob_observed_ = 0;  // of its bytes, shown to the observer
};

}  // namespace ipc
