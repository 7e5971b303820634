/*
 * Formats byte counts for messages, either rounded to a binary unit or with the exact number
 * beside it.
 */
#include "tools/sign/sizes.h"

#include <cstdio>

namespace signtool {

std::string HumanSize(std::uint64_t bytes) {
    if (bytes == 1) return "1 byte";
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at the last unit, so larger sizes just grow: 1536 bytes give "1.5 KiB", 5120 TiB stay
    // "5120.0 TiB".
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string ExactSize(std::uint64_t bytes) {
    if (bytes < 1024) return HumanSize(bytes);
    return std::to_string(bytes) + " bytes (" + HumanSize(bytes) + ")";
}

}  // namespace signtool
