/*
 * Formats moments as fixed-layout text, in local time from a count of seconds or in UTC from
 * fields already broken down. Each function reports failure through its result, an empty optional
 * or an empty string.
 */
#include "base/time_text.h"

#include <cstdio>
#include <ctime>

namespace base {
namespace {

// 3000-12-31 23:59:59 UTC.
constexpr std::int64_t kLastMoment = 32535215999;

// Own tables rather than strftime's names, which would change with the program's locale.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::optional<std::string> CTime64(std::int64_t seconds) {
    if (seconds < 0 || seconds > kLastMoment) return std::nullopt;
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r, unlike localtime, need not read TZ itself.
    tzset();  // follow the current TZ, as localtime would
    if (localtime_r(&moment, &local) == nullptr) return std::nullopt;
    // The fields index the name tables below, so they are checked first.
    if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11) return std::nullopt;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d\n", kDays[local.tm_wday],
                                     kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min,
                                     local.tm_sec, local.tm_year + 1900);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(length));
}

std::string UtcText(const std::tm& utc) {
    char text[32];
    // On zero the buffer's contents are unspecified and must not be read. The usual text has 23
    // characters and fits.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0) return {};
    return text;
}

}  // namespace base
