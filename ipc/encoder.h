#pragma once
// ipc::Encoder builds one message as a contiguous block of 32-bit words:
// Begin(argc), one Write per argument, SetMsgId, Finish, GetBuffer.
//
// Type words go into the table slots that Begin makes; payloads are appended,
// so the whole type table precedes every payload. Words are stored in wire
// byte order, so GetBuffer's block can be written to the peer as it is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/message_allocator.h"

namespace ipc {

class Encoder {
public:
    // Starts a new message of argc arguments in this encoder's storage.
    // False (and nothing to send) for a negative count.
    bool Begin(std::int32_t argc);

    // Each appends one argument: its type word goes into the next table slot.
    // False, with nothing written, when the message was not begun, when every
    // announced argument is already written, or when a payload is too long
    // for its 32-bit length word.
    bool WriteScalar(std::int32_t scalar, std::int32_t type);
    bool WriteString(std::string_view text, std::int32_t type);
    bool WriteWString(const std::u16string& text, std::int32_t type);

    void SetMsgId(std::int32_t msg_id);

    // Closes the type table, appends the trailer and stores the total length.
    // False when the message was not begun or fewer arguments were written
    // than Begin announced (such a block is no message a receiver accepts),
    // or when the message is already finished.
    bool Finish();

    // Address of the first word and the length in bytes; null (size 0) before
    // Begin. Valid until the encoder is changed or destroyed.
    const void* GetBuffer(std::uint32_t& size) const;

private:
    // True when one more type word fits in the table.
    bool CanWrite() const;
    void PutTypeWord(std::uint32_t type_word);
    void AppendBytes(const void* bytes, std::size_t count);

    std::vector<std::uint32_t, MessageAllocator<std::uint32_t>> words_;
    std::int32_t cursor_ = -1;  // last header or type-table word written
    std::int32_t argc_ = -1;
};

}  // namespace ipc
