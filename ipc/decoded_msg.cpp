/*
 * Turns the sections of one received message into values held in a fixed row of slots. The decoder
 * calls SetHeader first, then one Add method per argument in wire order; each picks the value's
 * form from the type code and hands it to Push, which fills the next slot. A false result makes
 * the decoder treat the message as invalid, but values already added stay until Clear.
 */
#include "ipc/decoded_msg.h"

#include <cstring>
#include <string>
#include <utility>

namespace ipc {

bool DecodedMsg::SetHeader(std::int32_t msg_id, std::int32_t argc) {
    msg_id_ = msg_id;
    // As unsigned, a negative count becomes huge (-1 is 4294967295), so one comparison rejects
    // both ends of the range.
    return static_cast<std::uint32_t>(argc) < static_cast<std::uint32_t>(kMsgSlots);
}

bool DecodedMsg::AddScalar(const std::uint8_t* word, std::int32_t type) {
    const std::uint32_t bits = LoadWord(word);
    // The same 32 bits serve both signs: four FF bytes give -1 as Int32A but 4294967295 as Int32B.
    const auto whole = static_cast<std::int32_t>(bits);
    switch (static_cast<ValueType>(type)) {
        case ValueType::Int32A: return Push(Value(whole));
        case ValueType::Int32B: return Push(Value(bits));
        case ValueType::Int32C: return Push(Value(Int32C{whole}));
        case ValueType::Int32D: return Push(Value(Int32D{whole}));
        case ValueType::Int32E: return Push(Value(Int32E{whole}));
        case ValueType::Int8: return Push(Value(static_cast<std::uint8_t>(bits & 0xFFu)));
        case ValueType::Int16: return Push(Value(static_cast<std::uint16_t>(bits & 0xFFFFu)));
        case ValueType::NullString: return Push(Value(static_cast<const char*>(nullptr)));
        case ValueType::NullWString: return Push(Value(static_cast<const char16_t*>(nullptr)));
        case ValueType::NullBlob: return Push(Value(ByteBuffer{0, nullptr}));
        default: return false;
    }
}

bool DecodedMsg::AddString(const std::uint8_t* bytes, std::uint32_t length, std::int32_t type) {
    switch (static_cast<ValueType>(type)) {
        case ValueType::String: {
            // Received text ends at its first zero byte, as a C string would.
            const auto* zero = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, length));
            const std::size_t kept = zero ? static_cast<std::size_t>(zero - bytes) : length;
            return Push(Value::FromString(ByteString(reinterpret_cast<const char*>(bytes), kept)));
        }
        case ValueType::Blob:
            return Push(Value(ByteBuffer{length, bytes}));
        default:
            return false;
    }
}

bool DecodedMsg::AddSharedBlob(std::shared_ptr<const void> owner, const std::uint8_t* bytes,
                               std::uint32_t length) {
    return Push(Value::SharingBlob(std::move(owner), ByteBuffer{length, bytes}));
}

bool DecodedMsg::AddWString(const std::uint8_t* bytes, std::uint32_t units, std::int32_t type) {
    if (static_cast<ValueType>(type) != ValueType::WString) return false;
    // A unit ends the text only if both its bytes are zero, so 00 01 (0x0100) is kept.
    std::size_t kept = 0;
    while (kept < units && (bytes[2 * kept] | bytes[2 * kept + 1]) != 0) ++kept;
    std::u16string text(kept, u'\0');
    for (std::size_t i = 0; i < kept; ++i) {
        // Low byte first, whatever the host's byte order: 41 30 becomes 0x3041.
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return Push(Value::FromWString(std::move(text)));
}

bool DecodedMsg::Push(Value&& value) {
    if (count_ >= kMsgSlots) return false;
    // Slots below count_ hold a value, which lets GetAt dereference them unchecked.
    slots_[static_cast<std::size_t>(count_)].emplace(std::move(value));
    ++count_;
    return true;
}

Value* DecodedMsg::GetAt(std::int32_t index) {
    if (index < 0 || index >= count_) return nullptr;
    return &*slots_[static_cast<std::size_t>(index)];
}

void DecodedMsg::Clear() {
    // Pointers from GetAt end here, as does each shared blob's hold on the decoder's buffer.
    for (auto& slot : slots_) slot.reset();
    count_ = 0;
    msg_id_ = -1;
}

}  // namespace ipc
