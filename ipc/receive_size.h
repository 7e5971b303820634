#pragma once
// How many bytes one receive from the pipe may deliver. The peer cannot tell:
// a message still arrives over as many receives as it takes, and several
// short ones may come in one. 64 KiB lets a 32 MiB request arrive in 512
// system calls instead of 8,192, while the buffer stays small enough to be
// allocated once per connection and stay warm in the cache.

#include <cstdint>

namespace ipc {

inline constexpr std::uint32_t kReceiveBytes = 64 * 1024;

}  // namespace ipc
