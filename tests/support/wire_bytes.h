#pragma once
// Helpers for writing wire messages in tests: messages encoded from values,
// hexadecimal byte dumps and lists of 32-bit words.

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ipc/encode_value.h"
#include "ipc/encoder.h"
#include "ipc/message_io.h"
#include "ipc/value.h"

namespace qs_test {

using WireBytes = std::vector<std::uint8_t>;
using Bytes = WireBytes;

// The block that Channel::Send writes for this message. Throws
// std::invalid_argument when the encoder refuses a value or the message.
inline WireBytes EncodeMessage(std::int32_t msg_id, std::vector<ipc::Value> values) {
    ipc::Encoder encoder;
    std::span<const std::uint8_t> block;
    const std::int32_t result = ipc::EncodeMessage(
        encoder, msg_id, static_cast<std::int32_t>(values.size()),
        [&values](ipc::Encoder& to, std::int32_t i) { return ipc::EncodeValue(to, values[i]); }, block);
    if (result != ipc::kOk) throw std::invalid_argument("the encoder refused the message: " + std::to_string(result));
    return WireBytes(block.begin(), block.end());
}

// The pieces one after the other, as one block.
inline WireBytes JoinBytes(std::initializer_list<WireBytes> parts) {
    WireBytes all;
    for (const WireBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// "4B 52 / 4F 4D" -> bytes; blanks and slashes are separators.
inline Bytes HexBytes(const std::string& dump) {
    Bytes bytes;
    std::istringstream in(dump);
    std::string token;
    while (in >> token) {
        if (token == "/") continue;
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    }
    return bytes;
}

// Words, least significant byte first.
inline Bytes WireWords(std::initializer_list<std::uint32_t> words) {
    Bytes bytes;
    for (std::uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return bytes;
}

// The four reference messages of the format.
struct WireExample {
    const char* name;
    const char* dump;
};

inline constexpr WireExample kBlobExample{
    "Blob", "4B 52 4F 4D / 03 00 00 00 / 01 00 00 00 / 09 00 00 00 / 18 00 00 40 / 4D 4F 52 4B / 04 00 00 00 / "
            "01 02 03 04 / 42 41 4E 47"};
inline constexpr WireExample kStringExample{
    "String", "4B 52 4F 4D / 00 00 00 00 / 01 00 00 00 / 09 00 00 00 / 16 00 00 40 / 4D 4F 52 4B / 03 00 00 00 / "
              "61 62 63 00 / 42 41 4E 47"};
inline constexpr WireExample kControlExample{
    "Control", "4B 52 4F 4D / 01 00 00 00 / 01 00 00 00 / 08 00 00 00 / 07 00 00 00 / 4D 4F 52 4B / 00 00 00 00 / "
               "42 41 4E 47"};
inline constexpr WireExample kWStringExample{
    "WString", "4B 52 4F 4D / 05 00 00 00 / 01 00 00 00 / 09 00 00 00 / 17 00 00 80 / 4D 4F 52 4B / 02 00 00 00 / "
               "68 00 69 00 / 42 41 4E 47"};

}  // namespace qs_test
