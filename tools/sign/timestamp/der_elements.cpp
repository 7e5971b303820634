/*
 * Cuts DER bytes into elements without copying: the spans point into the caller's buffer, which
 * must outlive them. ElementsOf calls FirstElement again and again on what is left.
 */
#include "tools/sign/timestamp/der_elements.h"

namespace signtool {

std::optional<DerElement> FirstElement(std::span<const std::uint8_t> der) {
    if (der.size() < 2 || (der[0] & 0x1F) == 0x1F) return std::nullopt;  // high tag numbers are not needed here
    std::size_t header = 2;
    std::size_t length = der[1];
    if (length == 0x80) return std::nullopt;  // indefinite length is not DER
    // Long form: the low seven bits count the length octets that follow. 30 82 01 0A has two, so
    // the length is 0x010A = 266 and the header 4 bytes.
    if (length > 0x80) {
        const std::size_t octets = length & 0x7F;
        if (octets > sizeof(std::size_t) || der.size() < 2 + octets) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | der[2 + i];
        header += octets;
    }
    // The checks above keep `header` within der.size(), so the subtraction cannot wrap.
    if (length > der.size() - header) return std::nullopt;
    return DerElement{der[0], der.subspan(0, header + length), der.subspan(header, length)};
}

std::optional<std::vector<DerElement>> ElementsOf(std::span<const std::uint8_t> contents) {
    std::vector<DerElement> elements;
    // Each element takes at least two bytes, so the loop ends. Empty contents give an empty list,
    // not a failure.
    while (!contents.empty()) {
        const std::optional<DerElement> element = FirstElement(contents);
        if (!element) return std::nullopt;
        elements.push_back(*element);
        contents = contents.subspan(element->whole.size());
    }
    return elements;
}

}  // namespace signtool
