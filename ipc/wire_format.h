#pragma once
// The message format shared with the peer: every constant here travels on the
// wire or bounds what a receiver accepts, so none of them may change.
//
// A message is a sequence of 32-bit words, least significant byte first:
//   header magic, message id, argument count N, total length in words,
//   N type words, type-table end marker, N payloads, trailer.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace ipc {

inline constexpr std::uint32_t kHeaderMagic = 0x4D4F524B;   // "KROM" on the wire
inline constexpr std::uint32_t kTypeTableEnd = 0x4B524F4D;  // "MORK"
inline constexpr std::uint32_t kTrailer = 0x474E4142;       // "BANG"

// Type-word flags: bit 30 marks a narrow payload (length + bytes), bit 31 a
// wide one (length + 16-bit units). A receiver tests bit 30 first.
inline constexpr std::uint32_t kNarrowFlag = 0x40000000;
inline constexpr std::uint32_t kWideFlag = 0x80000000;

inline constexpr std::size_t kWordBytes = 4;
inline constexpr std::uint32_t kHeaderWords = 4;

// Total length of a message in words, header and trailer included.
inline constexpr std::uint32_t kMinTotalWords = 5;
inline constexpr std::uint32_t kMaxTotalWords = 8'388'608;  // 32 MiB

// A receiver takes 1 to 10 arguments. The header check lets counts up to 100
// through; the decoded message, with room for 11 values, refuses 11 and more.
inline constexpr std::int32_t kMaxArgs = 10;
inline constexpr std::int32_t kMsgSlots = 11;
inline constexpr std::int32_t kHeaderMaxArgc = 100;

// Scalar of the null kinds, and of the string and blob kinds (see value.h).
inline constexpr std::int32_t kNoScalar = -1;

// Words are kept in wire order in memory: on a little-endian host this is a
// no-op, elsewhere a byte swap.
constexpr std::uint32_t ToWire(std::uint32_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        return word;
    } else {
        return ((word & 0xFFu) << 24) | ((word & 0xFF00u) << 8) | ((word >> 8) & 0xFF00u) | (word >> 24);
    }
}

// Reads one word from wire bytes (no alignment needed).
inline std::uint32_t LoadWord(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace ipc
