#pragma once
// ipc::DecodedMsg: the message id and the values of one received message, as
// the decoder rebuilds them. Reused for every message of a connection: the
// owner reads it after a complete decode and then calls Clear.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "ipc/value.h"
#include "ipc/wire_format.h"

namespace ipc {

class DecodedMsg {
public:
    // Stores the id (even when it then fails) and accepts counts 0 to 10.
    bool SetHeader(std::int32_t msg_id, std::int32_t argc);

    // Builds a value of a scalar kind (codes 1 to 10) from one received word
    // (4 wire bytes): Int8 keeps the lowest byte, Int16 the low 16 bits, the
    // null kinds ignore the word. False, adding nothing, for any other code.
    bool AddScalar(const std::uint8_t* word, std::int32_t type);

    // Builds a String (code 22: the bytes before the first zero byte) or a
    // Blob (code 24: all length bytes) straight from received bytes. False,
    // adding nothing, for any other code.
    bool AddString(const std::uint8_t* bytes, std::uint32_t length, std::int32_t type);

    // Builds a Blob of the `length` received bytes that `owner` keeps alive
    // and unchanged, sharing them instead of copying (see Value::SharingBlob).
    bool AddSharedBlob(std::shared_ptr<const void> owner, const std::uint8_t* bytes, std::uint32_t length);

    // Builds a WString (code 23: the units before the first zero unit) from
    // count units of received wire bytes. False for any other code.
    bool AddWString(const std::uint8_t* bytes, std::uint32_t units, std::int32_t type);

    // Takes the value over into the next slot; false when all 11 are used.
    bool Push(Value&& value);

    std::int32_t GetCount() const { return count_; }
    std::int32_t GetMsgId() const { return msg_id_; }
    // The value in slot index, or null when index is not below GetCount().
    Value* GetAt(std::int32_t index);

    // Destroys the values held; count 0, message id -1.
    void Clear();

private:
    std::int32_t count_ = 0;
    std::array<std::optional<Value>, kMsgSlots> slots_;
    std::int32_t msg_id_ = -1;
};

}  // namespace ipc
