#pragma once
// Result codes of the IPC library. Every operation that talks to the peer
// reports a signed 32-bit code: 0 for success, a negative code for a failure.
// Any other non-zero result of the receive loop is a handler's own result.

#include <cstdint>

namespace ipc {

inline constexpr int32_t kOk = 0;

// Channel::Send
inline constexpr int32_t kEncodeUnfinished = -1;  // the encoder could not finish the message
inline constexpr int32_t kEncodeNoBytes = -2;     // the encoder yielded no bytes
inline constexpr int32_t kBadValueType = -3;      // a value carries a type code that is not a value type
inline constexpr int32_t kWriteFailed = -4;       // the write to the pipe failed

// Channel::Run
inline constexpr int32_t kReceiveFailed = -5;   // the peer closed its end or the pipe broke
inline constexpr int32_t kInvalidMessage = -7;  // the received bytes are not a valid message
inline constexpr int32_t kTooManyValues = -8;   // a decoded message holds more than 10 values

// Handlers
inline constexpr int32_t kUnhandledMessage = -1;  // no service takes this message id
inline constexpr int32_t kWrongMessageId = -10;   // a service was handed a message id not its own

}  // namespace ipc
