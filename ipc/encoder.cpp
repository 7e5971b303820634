#include "ipc/encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "ipc/wire_format.h"

namespace ipc {

namespace {

constexpr std::size_t kMaxLengthWord = std::numeric_limits<std::uint32_t>::max();
// GetBuffer reports the block's byte length in 32 bits.
constexpr std::size_t kMaxBlockWords = kMaxLengthWord / kWordBytes;

}  // namespace

bool Encoder::Begin(std::int32_t argc) {
    words_.clear();
    cursor_ = -1;
    argc_ = -1;
    if (argc < 0) return false;
    argc_ = argc;
    const std::size_t slots = static_cast<std::size_t>(argc) + 5;
    // Room for a message of small arguments in the first allocation.
    words_.reserve(std::max(slots, static_cast<std::size_t>(argc) * 5));
    words_.resize(slots, 0);
    words_[++cursor_] = ToWire(kHeaderMagic);
    words_[++cursor_] = 0;  // message id, set by SetMsgId
    words_[++cursor_] = ToWire(static_cast<std::uint32_t>(argc));
    words_[++cursor_] = 0;  // total length, set by Finish
    return true;
}

bool Encoder::CanWrite() const {
    return argc_ >= 0 && cursor_ < static_cast<std::int32_t>(kHeaderWords) - 1 + argc_;
}

void Encoder::PutTypeWord(std::uint32_t type_word) {
    words_[static_cast<std::size_t>(++cursor_)] = ToWire(type_word);
}

void Encoder::AppendBytes(const void* bytes, std::size_t count) {
    if (count == 0) return;
    const std::size_t old = words_.size();
    const std::size_t added = (count + kWordBytes - 1) / kWordBytes;
    // Leave room for the trailer and the arguments still to come, so that a
    // large payload is never moved again once it is in place.
    const auto still_to_write = static_cast<std::size_t>(kHeaderWords - 1 + argc_ - cursor_);
    const std::size_t wanted = old + added + 1 + 5 * still_to_write;
    if (wanted > words_.capacity()) words_.reserve(std::max(wanted, 2 * words_.capacity()));
    words_.resize(old + added);
    // Words are in wire order in memory, so byte k of the payload simply
    // lands at byte k of the data words; the padding stays zero.
    words_.back() = 0;
    std::memcpy(words_.data() + old, bytes, count);
}

bool Encoder::WriteScalar(std::int32_t scalar, std::int32_t type) {
    if (!CanWrite()) return false;
    PutTypeWord(static_cast<std::uint32_t>(type));
    words_.push_back(ToWire(static_cast<std::uint32_t>(scalar)));
    return true;
}

bool Encoder::WriteString(std::string_view text, std::int32_t type) {
    if (!CanWrite() || text.size() > kMaxLengthWord) return false;
    PutTypeWord(static_cast<std::uint32_t>(type) | kNarrowFlag);
    words_.push_back(ToWire(static_cast<std::uint32_t>(text.size())));
    AppendBytes(text.data(), text.size());
    return true;
}

bool Encoder::WriteWString(const std::u16string& text, std::int32_t type) {
    if (!CanWrite() || text.size() > kMaxLengthWord) return false;
    PutTypeWord(static_cast<std::uint32_t>(type) | kWideFlag);
    words_.push_back(ToWire(static_cast<std::uint32_t>(text.size())));
    if constexpr (std::endian::native == std::endian::little) {
        AppendBytes(text.data(), text.size() * sizeof(char16_t));
    } else {
        // Each unit goes least significant byte first.
        std::u16string swapped(text);
        for (char16_t& unit : swapped) unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
        AppendBytes(swapped.data(), swapped.size() * sizeof(char16_t));
    }
    return true;
}

void Encoder::SetMsgId(std::int32_t msg_id) {
    if (words_.size() > 1) words_[1] = ToWire(static_cast<std::uint32_t>(msg_id));
}

bool Encoder::Finish() {
    // Exactly the announced arguments written, and not finished yet.
    if (argc_ < 0 || cursor_ != static_cast<std::int32_t>(kHeaderWords) - 1 + argc_) return false;
    if (words_.size() + 1 > kMaxBlockWords) return false;
    PutTypeWord(kTypeTableEnd);
    words_.push_back(ToWire(kTrailer));
    words_[3] = ToWire(static_cast<std::uint32_t>(words_.size()));
    return true;
}

const void* Encoder::GetBuffer(std::uint32_t& size) const {
    size = static_cast<std::uint32_t>(words_.size() * kWordBytes);
    return words_.empty() ? nullptr : words_.data();
}

}  // namespace ipc
