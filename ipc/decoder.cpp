#include "ipc/decoder.h"

#include <algorithm>

#include "ipc/receive_size.h"
#include "ipc/value.h"
#include "ipc/wire_format.h"

namespace ipc {

namespace {

// Room beyond the announced message for the rest of the read that completes
// it (the receive loop reads at most this much at a time).
constexpr std::size_t kReadSlackBytes = kReceiveBytes;

}  // namespace

// From 2 MiB on a received Blob shares the decoder's buffer instead of being
// copied out of it: the buffer is huge-page memory by then, and the copy
// would cost as much as the receive itself.
Decoder::Decoder(DecodedMsg* sink, std::uint32_t shared_blob_bytes)
    : sink_(sink), buffer_(std::make_shared<Buffer>()), shared_blob_bytes_(shared_blob_bytes) {
    Reset();
}

void Decoder::Reset() {
    state_ = State::Header;
    argc_ = -1;
    remaining_ = ~0u;
    read_pos_ = 0;
    message_bytes_ = 0;
    last_result_ = StepResult{};
    observation_ = Observation::Undecided;
    blob_size_ = 0;
    blob_observed_ = 0;
}

void Decoder::Unshare(std::size_t keep_from) {
    BlobBytesMoving();
    auto own = std::make_shared<Buffer>();
    own->reserve(buffer_->capacity());
    own->insert(own->end(), buffer_->begin() + static_cast<std::ptrdiff_t>(keep_from), buffer_->end());
    buffer_ = std::move(own);
}

void Decoder::Append(const std::uint8_t* data, std::uint32_t size) {
    // Values of a message that turned out invalid may still share the
    // buffer: its bytes must not change under them.
    if (buffer_.use_count() > 1) Unshare(0);
    // The buffer grows with what arrives, geometrically, but while a message
    // is under way never beyond the message its header announced plus one
    // read: a peer that announces a large message and sends little makes the
    // decoder wait, not allocate.
    const std::size_t needed = buffer_->size() + size;
    if (needed > buffer_->capacity()) {
        std::size_t grown = std::max(needed, 2 * buffer_->capacity());
        if (message_bytes_ != 0) grown = std::min(grown, std::max(needed, message_bytes_ + kReadSlackBytes));
        BlobBytesMoving();
        buffer_->reserve(grown);
    }
    buffer_->insert(buffer_->end(), data, data + size);
}

bool Decoder::Feed(const std::uint8_t* data, std::uint32_t size) {
    if (last_result_ == StepResult::Invalid) return false;
    if (data) {
        Append(data, size);
    } else if (buffer_->empty()) {
        return true;
    }
    // Only whole words are decoded; a partial word at the end waits for its
    // rest without holding back a message that is complete before it.
    do {
        last_result_ = Step();
    } while (last_result_ == StepResult::Continue);
    return last_result_ == StepResult::NeedMore;
}

bool Decoder::NeedsInput() const {
    return buffer_->size() < kWordBytes || last_result_ == StepResult::NeedMore;
}

Decoder::StepResult Decoder::Step() {
    switch (state_) {
        case State::Header: return StepHeader();
        case State::TypeTable: return StepTypeTable();
        case State::Arguments: return StepArguments();
        case State::Trailer: return StepTrailer();
        default: return StepResult::Invalid;
    }
}

bool Decoder::Available(std::uint64_t words) const {
    return (buffer_->size() - read_pos_) / kWordBytes >= words;
}

std::uint32_t Decoder::ReadWord() {
    const std::uint32_t word = LoadWord(buffer_->data() + read_pos_);
    read_pos_ += kWordBytes;
    return word;
}

Decoder::StepResult Decoder::AfterSection() const {
    return Available(1) ? StepResult::Continue : StepResult::NeedMore;
}

Decoder::StepResult Decoder::StepHeader() {
    if (!Available(kHeaderWords)) return StepResult::NeedMore;
    if (ReadWord() != kHeaderMagic) return StepResult::Invalid;
    const auto msg_id = static_cast<std::int32_t>(ReadWord());
    if (msg_id < 0) return StepResult::Invalid;
    argc_ = static_cast<std::int32_t>(ReadWord());
    const std::uint32_t total = ReadWord();
    if (argc_ == 0) {
        // Header, end marker, trailer: a message without values has no
        // other length.
        if (!accept_empty_ || total != kHeaderWords + 2) return StepResult::Invalid;
    } else if (argc_ < 1 || argc_ > kHeaderMaxArgc) {
        return StepResult::Invalid;
    }
    if (total < kMinTotalWords || total > kMaxTotalWords) return StepResult::Invalid;
    if (!sink_->SetHeader(msg_id, argc_)) return StepResult::Invalid;
    remaining_ = total - kHeaderWords;
    message_bytes_ = std::size_t{total} * kWordBytes;
    state_ = State::TypeTable;
    return AfterSection();
}

Decoder::StepResult Decoder::StepTypeTable() {
    const auto argc = static_cast<std::uint32_t>(argc_);
    if (!Available(std::uint64_t{argc} + 1)) return StepResult::NeedMore;
    types_.clear();
    for (std::uint32_t i = 0; i < argc; ++i) types_.push_back(ReadWord());
    if (ReadWord() != kTypeTableEnd) return StepResult::Invalid;
    // The total must leave at least one word per argument after the marker.
    if (remaining_ < 2 * argc + 1) return StepResult::Invalid;
    remaining_ -= argc + 1;  // now: payload words and the trailer
    state_ = types_.empty() ? State::Trailer : State::Arguments;
    return AfterSection();
}

Decoder::StepResult Decoder::StepArguments() {
    if (observer_ != nullptr && observation_ != Observation::Skipped) ObserveFirstBlob();
    if (!Available(remaining_)) return StepResult::NeedMore;
    // Payloads may use the announced words before the trailer, no more: what
    // a message decodes to must not depend on how its bytes were split up or
    // on the bytes of the message after it.
    std::uint64_t budget = remaining_ - 1;
    for (const std::uint32_t type_word : types_) {
        if (budget == 0) return StepResult::Invalid;
        if (type_word & kNarrowFlag) {
            if (!ReadCounted(static_cast<std::int32_t>(type_word & ~kNarrowFlag), false, budget)) {
                return StepResult::Invalid;
            }
        } else if (type_word & kWideFlag) {
            if (!ReadCounted(static_cast<std::int32_t>(type_word & ~kWideFlag), true, budget)) {
                return StepResult::Invalid;
            }
        } else {
            if (!sink_->AddScalar(buffer_->data() + read_pos_, static_cast<std::int32_t>(type_word))) {
                return StepResult::Invalid;
            }
            read_pos_ += kWordBytes;
            --budget;
        }
    }
    types_.clear();
    state_ = State::Trailer;
    return AfterSection();
}

void Decoder::BlobBytesMoving() {
    if (observer_ != nullptr && observation_ == Observation::Watching && blob_observed_ > 0)
        observer_->BlobBytesMoving();
}

void Decoder::ObserveFirstBlob() {
    // read_pos_ is at the first argument until the arguments are parsed.
    if (observation_ == Observation::Undecided) {
        if (types_.empty() || types_[0] != (kNarrowFlag | static_cast<std::uint32_t>(ValueType::Blob))) {
            observation_ = Observation::Skipped;
            return;
        }
        if (!Available(1)) return;
        const std::uint32_t size = LoadWord(buffer_->data() + read_pos_);
        // The same bound as when the argument is parsed (the count word, the
        // payload and the trailer within the announced words): the observer
        // never sees bytes beyond the message.
        const std::uint64_t data_words = (std::uint64_t{size} + kWordBytes - 1) / kWordBytes;
        if (data_words + 2 > remaining_) {
            observation_ = Observation::Skipped;
            return;
        }
        observation_ = Observation::Watching;
        blob_size_ = size;
        blob_observed_ = 0;
        observer_->BlobBegin(sink_->GetMsgId(), size);
    }
    const std::size_t blob_start = read_pos_ + kWordBytes;
    const std::size_t arrived = std::min<std::size_t>(buffer_->size() - blob_start, blob_size_);
    if (arrived > blob_observed_) {
        observer_->BlobBytes(buffer_->data() + blob_start + blob_observed_, arrived - blob_observed_);
        blob_observed_ = static_cast<std::uint32_t>(arrived);
    }
}

bool Decoder::ReadCounted(std::int32_t code, bool wide, std::uint64_t& budget) {
    const std::uint32_t count = ReadWord();  // bytes, or 16-bit units when wide
    --budget;
    const std::uint64_t payload_bytes = std::uint64_t{count} * (wide ? 2 : 1);
    const std::uint64_t data_words = (payload_bytes + kWordBytes - 1) / kWordBytes;
    if (data_words > budget) return false;
    const std::uint8_t* payload = buffer_->data() + read_pos_;
    bool added = false;
    if (wide) {
        added = sink_->AddWString(payload, count, code);
    } else if (code == static_cast<std::int32_t>(ValueType::Blob) && count >= shared_blob_bytes_) {
        added = sink_->AddSharedBlob(buffer_, payload, count);
    } else {
        added = sink_->AddString(payload, count, code);
    }
    if (!added) return false;
    read_pos_ += data_words * kWordBytes;
    budget -= data_words;
    return true;
}

Decoder::StepResult Decoder::StepTrailer() {
    if (!Available(1)) return StepResult::NeedMore;
    if (ReadWord() != kTrailer) return StepResult::Invalid;
    // Drop the whole message; bytes of a following one move to the front,
    // or, when a value shares the buffer, to a buffer of the same capacity
    // that leaves the value's bytes where they are.
    if (buffer_.use_count() > 1) {
        Unshare(read_pos_);
    } else {
        BlobBytesMoving();
        buffer_->erase(buffer_->begin(), buffer_->begin() + static_cast<std::ptrdiff_t>(read_pos_));
    }
    state_ = State::Done;
    return StepResult::Complete;
}

}  // namespace ipc
