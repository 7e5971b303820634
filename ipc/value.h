#pragma once
// ipc::Value: the typed argument record of every message, in both directions.

#include <cstdint>
#include <memory>
#include <string>

#include "ipc/message_allocator.h"

namespace ipc {

// Type codes of values. They travel on the wire: never renumber them. Codes
// 0, 11 to 21 and above 24 are not value types.
enum class ValueType : std::int32_t {
    Int32A = 1,
    Int32B,
    Int32C,
    Int32D,
    Int8,
    Int16,
    Int32E,
    NullString,
    NullWString,
    NullBlob,
    String = 22,
    WString = 23,
    Blob = 24,
};

// The narrow content of a String or Blob value. Its memory comes from the
// message allocator, so that a large blob lands in huge-page advised memory.
using ByteString = std::basic_string<char, std::char_traits<char>, MessageAllocator<char>>;

// Non-owning view of a block of bytes: how blobs enter and leave values.
struct ByteBuffer {
    std::uint32_t size;
    const std::uint8_t* data;
};

// Tags that select the remaining 32-bit kinds. Int32A and Int32B are built
// from a plain std::int32_t and std::uint32_t.
struct Int32C {
    std::int32_t value;
};
struct Int32D {
    std::int32_t value;
};
struct Int32E {
    std::int32_t value;
};

// A value owns its strings. Scalar kinds keep their payload in the scalar
// word, String and Blob in Str(), WString in WStr().
//
// The scalar of String, WString and Blob values is -1 (all bits set), never
// 0, so a string or blob argument can never pass for the channel's control
// request (message id 1 with one value whose scalar is 0). The null kinds
// carry -1 as well.
class Value {
public:
    explicit Value(std::int32_t value);   // Int32A
    explicit Value(std::uint32_t value);  // Int32B
    explicit Value(Int32C value);
    explicit Value(Int32D value);
    explicit Value(Int32E value);
    explicit Value(std::uint8_t value);   // Int8, zero-extended
    explicit Value(std::uint16_t value);  // Int16, zero-extended

    // String holding the bytes before the first zero byte; NullString for null.
    explicit Value(const char* text);
    // WString holding the units before the first zero unit; NullWString for null.
    explicit Value(const char16_t* text);
    // Blob holding exactly size bytes (zero bytes included); NullBlob when
    // data is null, whatever size says.
    explicit Value(const ByteBuffer& bytes);

    // String / WString taking over the given text as it is (embedded zeros
    // stay), without copying it again.
    static Value FromString(ByteString text);
    static Value FromWString(std::u16string text);
    // Blob taking over `bytes` (empty ones included) without copying them.
    static Value FromBlob(ByteString bytes);

    // Blob of the `bytes` that `owner` keeps alive and unchanged, without
    // copying them: how a large received blob stays in the buffer it was
    // received into. The value (and every copy of it) holds a share of
    // `owner`; `bytes.data` must not be null.
    static Value SharingBlob(std::shared_ptr<const void> owner, const ByteBuffer& bytes);

    // A value with any type code and scalar, even one that is not a value type
    // (for example 11). Only for peers and tests that must produce malformed
    // messages; the encoder refuses such a value.
    static Value WithType(std::int32_t type, std::int32_t scalar);

    ValueType GetType() const { return type_; }
    std::int32_t GetScalar() const { return scalar_; }

    // Exchange the narrow / wide payload with the caller's string in constant
    // time; the type stays. The encoder takes payloads out this way. A blob
    // that shares its bytes is copied into its own string first and lets go
    // of the share.
    void SwapString(ByteString& other);
    void SwapWString(std::u16string& other) { wstr_.swap(other); }

    // The bytes of a Blob (valid while the value lives and is not changed),
    // (0, null) for a NullBlob. Any other type throws the int 24, the code of
    // the type that was expected. Never copies.
    ByteBuffer GetByteBuffer() const;

    // The narrow payload. A blob that shares its bytes copies them into a
    // string of its own at the first call (the shared bytes stay valid too),
    // so large blobs are best read through GetByteBuffer. That first call
    // writes the copy: it must not run on two threads at once.
    const ByteString& Str() const;
    const std::u16string& WStr() const { return wstr_; }

private:
    Value(ValueType type, std::int32_t scalar) : scalar_(scalar), type_(type) {}

    std::int32_t scalar_;
    // A String's or Blob's own bytes; for a blob that shares its bytes,
    // empty until Str() first copies them here.
    mutable ByteString str_;
    // Set for a blob that shares its bytes: `shared_` lies in memory that
    // `owner_` keeps alive and nobody changes.
    std::shared_ptr<const void> owner_;
    ByteBuffer shared_{0, nullptr};
    std::u16string wstr_;
    ValueType type_;
};

}  // namespace ipc
