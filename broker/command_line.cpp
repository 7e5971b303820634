/*
 * Flattens argv into one line of UTF-16 text and reads decimal numbers from such text. Reading a
 * number has no failure result: text without digits gives 0, and trailing text is ignored.
 */
#include "broker/command_line.h"

#include <limits>

#include "base/text.h"

namespace broker {
namespace {

bool IsWideSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

std::u16string CommandLineFromArgv(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line.push_back(' ');
        // A null entry adds no text, but the blank before it stays.
        if (argv[i] != nullptr) line += argv[i];
    }
    return base::Utf8ToUtf16(line);
}

std::int32_t WToL(std::u16string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsWideSpace(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range, so
    // any number of digits is read without overflow.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos) {
        // The test comes before the multiplication, so value can pass kLimit once, reaching at
        // most 21474836489; further digits are then skipped and the clamps below decide the
        // result.
        if (value <= kLimit) value = value * 10 + (text[pos] - u'0');
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace broker
