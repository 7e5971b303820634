#pragma once
// The signing time as a PDF date, for the signature's /M.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace signtool {

// `sign_time` is field 10 of the reply without its line feed: the local time
// "Www Mmm dd hh:mm:ss yyyy" in the broker's time zone, which is this
// process's (the broker inherits its environment, TZ included). The result is
// "D:YYYYMMDDHHmmSS+HH'mm'" with that zone's offset from UTC at that time;
// nothing for an empty or unreadable text.
std::optional<std::string> PdfDateFromSignTime(std::string_view sign_time);

// `moment` as such a date in this process's time zone; nothing when it
// cannot be given in local time.
std::optional<std::string> PdfDate(std::time_t moment);

}  // namespace signtool
