#pragma once
// Conversions between UTF-16 (the broker's wide text, std::u16string) and
// UTF-8 (its narrow text). UTF-8 stands in for both the thread's and the
// system's narrow code page. Conversion never fails on content: a lone
// surrogate or an invalid UTF-8 sequence becomes U+FFFD.

#include <string>
#include <string_view>

namespace base {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Length of a zero-terminated UTF-16 text, in code units.
std::size_t Utf16Length(const char16_t* text);

// `text` without the characters of `blanks` at either end; empty when it
// holds nothing else.
std::string_view TrimBlanks(std::string_view text, std::string_view blanks = " \t\r");

// `text` (UTF-8) safe to print on a terminal: control characters (C0, DEL
// and C1), which could move the cursor or change the terminal, become "?".
std::string Printable(std::string_view text);

}  // namespace base
