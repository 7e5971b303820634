#pragma once
// Texts that come from outside (a certificate, a file name, a setting) made
// fit to show in a dialog program's window.

#include <string>
#include <string_view>

namespace desktop {

// `text` as valid UTF-8 (each malformed sequence becomes U+FFFD) without
// control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F), so that it
// can neither break a list row nor the program's own output. With
// `keep_line_breaks`, line feeds stay: a notice's text has lines of its own.
std::string DialogValue(std::string_view text, bool keep_line_breaks = false);

}  // namespace desktop
