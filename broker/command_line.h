#pragma once
// The broker's command line and the decimal parsing applied to it.
//
// The line is argv joined with single blanks, argv[0] first, as UTF-16 text:
// a peer that starts `quillstroke-broker --ipc=NAME --proc=PID` produces the
// line " --ipc=NAME --proc=PID" after the program path, which is what the
// broker searches.

#include <cstdint>
#include <string>
#include <string_view>

namespace broker {

// Joins argv[0] .. argv[argc-1] with single blanks and converts the result
// from UTF-8 to UTF-16 (malformed bytes become U+FFFD).
std::u16string CommandLineFromArgv(int argc, const char* const* argv);

// Parses a decimal number the way the C runtime's wide `atol` does on a
// platform whose long is 32 bits: leading white space is skipped, an optional
// sign and the decimal digits that follow are read, and reading stops at the
// first other character. No digits gives 0. A value out of range saturates
// at the 32-bit limits.
std::int32_t WToL(std::u16string_view text);

}  // namespace broker
