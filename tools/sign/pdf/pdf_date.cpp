#include "tools/sign/pdf/pdf_date.h"

#include <cstdio>
#include <cstdlib>

namespace signtool {

std::optional<std::string> PdfDateFromSignTime(std::string_view sign_time) {
    if (sign_time.empty()) return std::nullopt;
    const std::string text(sign_time);
    std::tm local{};
    // The names are English whatever the locale: this program never sets one.
    const char* end = ::strptime(text.c_str(), "%a %b %d %H:%M:%S %Y", &local);
    if (end == nullptr || *end != '\0') return std::nullopt;
    local.tm_isdst = -1;  // let the zone say whether summer time applied
    const std::time_t moment = std::mktime(&local);
    if (moment == static_cast<std::time_t>(-1)) return std::nullopt;
    return PdfDate(moment);
}

std::optional<std::string> PdfDate(std::time_t moment) {
    std::tm resolved{};
    if (::localtime_r(&moment, &resolved) == nullptr) return std::nullopt;
    const long offset_minutes = resolved.tm_gmtoff / 60;
    const long magnitude = std::labs(offset_minutes);
    char date[64];
    std::snprintf(date, sizeof date, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", resolved.tm_year + 1900,
                  resolved.tm_mon + 1, resolved.tm_mday, resolved.tm_hour, resolved.tm_min, resolved.tm_sec,
                  offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return std::string(date);
}

}  // namespace signtool
