/*
 * Builds typed values and hands their payloads back out. Every constructor and factory here ends
 * in the private type-and-scalar constructor, then puts any text or bytes into str_ or wstr_; a
 * shared blob instead keeps owner_ and a view in shared_. A set owner_ is what the accessors test
 * to tell a shared blob from one with its own bytes.
 */
#include "ipc/value.h"

#include <cstring>
#include <utility>

#include "base/text.h"
#include "ipc/wire_format.h"

namespace ipc {

Value::Value(std::int32_t value) : Value(ValueType::Int32A, value) {}
// The bits are kept, not the number: 4294967295 is stored as the scalar -1, and casting back to
// unsigned restores it.
Value::Value(std::uint32_t value) : Value(ValueType::Int32B, static_cast<std::int32_t>(value)) {}
Value::Value(Int32C value) : Value(ValueType::Int32C, value.value) {}
Value::Value(Int32D value) : Value(ValueType::Int32D, value.value) {}
Value::Value(Int32E value) : Value(ValueType::Int32E, value.value) {}
Value::Value(std::uint8_t value) : Value(ValueType::Int8, static_cast<std::int32_t>(value)) {}
Value::Value(std::uint16_t value) : Value(ValueType::Int16, static_cast<std::int32_t>(value)) {}

Value::Value(const char* text) : Value(text ? ValueType::String : ValueType::NullString, kNoScalar) {
    if (text) str_.assign(text, std::strlen(text));
}

Value::Value(const char16_t* text) : Value(text ? ValueType::WString : ValueType::NullWString, kNoScalar) {
    if (text) wstr_.assign(text, base::Utf16Length(text));
}

Value::Value(const ByteBuffer& bytes) : Value(bytes.data ? ValueType::Blob : ValueType::NullBlob, kNoScalar) {
    if (bytes.data) str_.assign(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

Value Value::FromString(ByteString text) {
    Value value(ValueType::String, kNoScalar);
    value.str_ = std::move(text);
    return value;
}

Value Value::FromBlob(ByteString bytes) {
    Value value(ValueType::Blob, kNoScalar);
    value.str_ = std::move(bytes);
    return value;
}

Value Value::FromWString(std::u16string text) {
    Value value(ValueType::WString, kNoScalar);
    value.wstr_ = std::move(text);
    return value;
}

Value Value::SharingBlob(std::shared_ptr<const void> owner, const ByteBuffer& bytes) {
    Value value(ValueType::Blob, kNoScalar);
    value.owner_ = std::move(owner);
    value.shared_ = bytes;
    return value;
}

void Value::SwapString(ByteString& other) {
    // Str() has to copy while owner_ still holds the memory; releasing the share first could free
    // the bytes that shared_ points to.
    if (owner_) {
        (void)Str();
        owner_.reset();
        shared_ = ByteBuffer{0, nullptr};
    }
    str_.swap(other);
}

const ByteString& Value::Str() const {
    // Differing sizes mean the copy is still to be made: 0 against 70000 copies, 70000 against
    // 70000 does not, and an empty shared blob needs none.
    if (owner_ && str_.size() != shared_.size) str_.assign(reinterpret_cast<const char*>(shared_.data), shared_.size);
    return str_;
}

Value Value::WithType(std::int32_t type, std::int32_t scalar) {
    return Value(static_cast<ValueType>(type), scalar);
}

ByteBuffer Value::GetByteBuffer() const {
    switch (type_) {
        case ValueType::Blob:
            if (owner_) return shared_;
            return ByteBuffer{static_cast<std::uint32_t>(str_.size()),
                              reinterpret_cast<const std::uint8_t*>(str_.data())};
        case ValueType::NullBlob:
            return ByteBuffer{0, nullptr};
        default:
            throw static_cast<int>(ValueType::Blob);
    }
}

}  // namespace ipc
