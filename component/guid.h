#pragma once
// 128-bit identifiers of component classes and interfaces, with the usual
// text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace component {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

namespace detail {

constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::optional<std::uint32_t> ParseHexField(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

}  // namespace detail

// Parses "{8-4-4-4-12}" hexadecimal text, braces optional, digits of either
// case. Anything else (other lengths, misplaced dashes, stray characters)
// gives no value.
constexpr std::optional<Guid> ParseGuid(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    const auto d1 = detail::ParseHexField(text.substr(0, 8));
    const auto d2 = detail::ParseHexField(text.substr(9, 4));
    const auto d3 = detail::ParseHexField(text.substr(14, 4));
    if (!d1 || !d2 || !d3) return std::nullopt;
    Guid guid;
    guid.data1 = *d1;
    guid.data2 = static_cast<std::uint16_t>(*d2);
    guid.data3 = static_cast<std::uint16_t>(*d3);
    constexpr std::size_t kByteOffsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < 8; ++i) {
        const auto byte = detail::ParseHexField(text.substr(kByteOffsets[i], 2));
        if (!byte) return std::nullopt;
        guid.data4[i] = static_cast<std::uint8_t>(*byte);
    }
    return guid;
}

// Parses text that is known to be a well-formed identifier (a constant of
// the program); a malformed constant fails to compile where it is used in a
// constant expression.
consteval Guid GuidLiteral(std::string_view text) {
    const auto guid = ParseGuid(text);
    if (!guid) throw "malformed identifier literal";
    return *guid;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
std::string FormatGuid(const Guid& guid);

}  // namespace component
