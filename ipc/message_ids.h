#pragma once
// Message ids of the broker protocol. A request with id n is answered with
// id n + 1. Id 1 from the plug-in with one value whose scalar is 0 is the
// channel's own control request; the receive loop consumes it itself.

#include <cstdint>

namespace ipc {

inline constexpr int32_t kSignDataRequest = 0;
inline constexpr int32_t kSignDataReply = 1;
inline constexpr int32_t kSignCertRequest = 2;
inline constexpr int32_t kSignCertReply = 3;

inline constexpr int32_t kControlRequest = 1;  // also the id of a control reply

}  // namespace ipc
