/*
 * Formats a result as fixed-width hexadecimal, so that -2147467259 reads 0x80004005.
 */
#include "component/hresult.h"

#include <cstdio>

namespace component {

std::string FormatHresult(HRESULT hr) {
    // Two characters of prefix, eight digits and the terminating zero.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    return text;
}

}  // namespace component
