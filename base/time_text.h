#pragma once
// Texts of a moment: the local time as "Www Mmm dd hh:mm:ss yyyy\n", e.g.
// "Thu Jan 01 00:00:00 1970\n", with the day always two digits; and a UTC
// time as "YYYY-MM-DD hh:mm:ss UTC".

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace base {

// Seconds since 1970-01-01 00:00:00 UTC to text in the local time zone. No
// text for moments before 1970 or after 3000-12-31 23:59:59 UTC, or when the
// local time cannot be computed.
std::optional<std::string> CTime64(std::int64_t seconds);

// A broken-down UTC time as "YYYY-MM-DD hh:mm:ss UTC", e.g.
// "2024-02-29 13:05:00 UTC"; empty if it cannot be formatted.
std::string UtcText(const std::tm& utc);

}  // namespace base
