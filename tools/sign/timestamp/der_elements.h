#pragma once
// Just enough of DER to take a part out of an encoding byte for byte: the
// elements of a constructed value, each with its whole encoding.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace signtool {

struct DerElement {
    std::uint8_t tag = 0;                 // the identifier octet (low tag numbers only)
    std::span<const std::uint8_t> whole;  // identifier, length and contents
    std::span<const std::uint8_t> contents;
};

// The element that `der` begins with; nothing when it is not one complete,
// definite-length element at its start.
std::optional<DerElement> FirstElement(std::span<const std::uint8_t> der);

// The elements inside `contents`, one after the other; nothing when they do
// not fill it exactly.
std::optional<std::vector<DerElement>> ElementsOf(std::span<const std::uint8_t> contents);

}  // namespace signtool
