#pragma once
// Texts that come from outside (a certificate, a file name, a setting) made
// fit to show in a dialog program's window.

#include <cstddef>
#include <string>
#include <string_view>

namespace desktop {

// `text` as valid UTF-8 (each malformed sequence becomes U+FFFD) without the
// characters that could break a list row or the program's own output, or
// make one value pass for another:
// - control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F);
// - line and paragraph separators (U+2028, U+2029), at which GTK ends a line
//   as it does at a line feed;
// - format characters (Unicode general category Cf, as of Unicode 15.0):
//   the bidirectional controls that reorder what follows them (U+061C,
//   U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), the zero-width
//   ones (U+200B to U+200D, U+2060, U+FEFF), the soft hyphen and the rest.
// Every other space character (U+00A0, U+2000 to U+200A, ...) becomes a plain
// space, so that "Jane\u00A0Doe" shows, and compares, as "Jane Doe". With
// `keep_line_breaks`, line feeds stay: a notice's text has lines of its own.
std::string DialogValue(std::string_view text, bool keep_line_breaks = false);

// One cell of a list: DialogValue(text) with each run of spaces made one and
// none at either end, cut to at most `max_width` columns of text (the last
// of them "…" when it was cut), so that no value can push the cells after it
// out of the window. A character takes one column, an East Asian wide or
// fullwidth one (CJK, Hangul, emoji) two, as terminals count them.
std::string DialogCell(std::string_view text, std::size_t max_width);

}  // namespace desktop
