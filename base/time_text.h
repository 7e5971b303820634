#pragma once
// The local-time text of a moment: "Www Mmm dd hh:mm:ss yyyy\n", e.g.
// "Thu Jan 01 00:00:00 1970\n", with the day always two digits.

#include <cstdint>
#include <optional>
#include <string>

namespace base {

// Seconds since 1970-01-01 00:00:00 UTC to text in the local time zone. No
// text for moments before 1970 or after 3000-12-31 23:59:59 UTC, or when the
// local time cannot be computed.
std::optional<std::string> CTime64(std::int64_t seconds);

}  // namespace base
