// Values from outside made fit for a dialog: what is removed, what is kept,
// and how a list cell is cut.

#include "desktop/dialog_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

using desktop::DialogCell;
using desktop::DialogValue;

// UTF-8 of one code point.
std::string Utf8(char32_t code) {
    if (code < 0x10000) return base::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(code)));
    code -= 0x10000;
    return base::Utf16ToUtf8(
        std::u16string{static_cast<char16_t>(0xD800 + (code >> 10)), static_cast<char16_t>(0xDC00 + (code & 0x3FF))});
}

std::string Hex(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// Everything that can break a row, end a line or make one name pass for
// another: each C0 and C1 control, DEL, the line and paragraph separators,
// the bidirectional controls, the zero-width characters and other format
// characters (in the first planes and beyond).
std::vector<char32_t> RemovedCharacters() {
    std::vector<char32_t> codes;
    for (char32_t code = 0; code < 0x20; ++code) {
        if (code != U'\n') codes.push_back(code);
    }
    for (char32_t code = 0x7F; code <= 0x9F; ++code) codes.push_back(code);
    for (char32_t code : {0x2028, 0x2029, 0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066,
                          0x2067, 0x2068, 0x2069, 0x200B, 0x200C, 0x200D, 0x2060, 0x2064, 0xFEFF, 0x00AD, 0x0600,
                          0x180E, 0x206F, 0xFFF9, 0xFFFB, 0x110BD, 0x13430, 0x1343F, 0x1D173, 0xE0001, 0xE0020,
                          0xE007F}) {
        codes.push_back(code);
    }
    return codes;
}

TEST(DialogValue, RemovesEveryControlLineSeparatorAndFormatCharacter) {
    for (const char32_t code : RemovedCharacters()) {
        SCOPED_TRACE(Hex(code));
        // Alone, between letters, and twice in a row at either end.
        EXPECT_EQ(DialogValue(Utf8(code)), "");
        EXPECT_EQ(DialogValue("Jane" + Utf8(code) + "Doe"), "JaneDoe");
        EXPECT_EQ(DialogValue(Utf8(code) + Utf8(code) + "Doe" + Utf8(code)), "Doe");
        EXPECT_EQ(DialogValue("a" + Utf8(code) + "\nb", true), "a\nb");
    }
}

TEST(DialogValue, KeepsTheCharactersBesideThoseRemovedAndMakesEverySpaceAPlainOne) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        // Neighbours of the removed ranges stay as they are.
        {"Zoë Ω ® ¬ ‧ ‰ ⁰ ￼ 😀 " + Utf8(0x110BC) + Utf8(0x1D172) + Utf8(0xE0080),
         "Zoë Ω ® ¬ ‧ ‰ ⁰ ￼ 😀 " + Utf8(0x110BC) + Utf8(0x1D172) + Utf8(0xE0080)},
        {"<b>&amp;</b> \"quoted\" --text=x", "<b>&amp;</b> \"quoted\" --text=x"},
        // Spaces that look like a blank, so that names compare as they look.
        {"Jane" + Utf8(0x00A0) + "Doe" + Utf8(0x2007) + Utf8(0x202F) + Utf8(0x3000), "Jane Doe   "},
        // Line feeds go unless asked to stay.
        {"one\ntwo", "onetwo"},
        // A malformed sequence becomes the replacement character.
        {"bad \xC3 and \xED\xA0\x80 end", "bad \xEF\xBF\xBD and \xEF\xBF\xBD end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DialogValue(c.in), c.out);
    }
    EXPECT_EQ(DialogValue("one\ntwo", true), "one\ntwo");
}

TEST(DialogCell, MakesSpacesOneAndCutsLongValuesToAWidthBetweenCharacters) {
    const std::string long_name(10000, 'x');
    const struct {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"  Jane \t  Doe" + Utf8(0x00A0) + " ", 20, "Jane Doe"},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcde…"},
        {long_name, 40, std::string(39, 'x') + "…"},
        // A space before the cut goes with it.
        {"abcd efgh", 6, "abcd…"},
        // Wide characters take two columns, and are cut whole or kept whole
        // (beyond the first plane too).
        {"ab😀😀cd", 6, "ab😀…"},
        {"ab😀😀", 6, "ab😀😀"},
        {"证书证书证书", 7, "证书证…"},
        {"ｗｉｄｅ", 8, "ｗｉｄｅ"},
        {"Jane" + Utf8(0x200B) + Utf8(0x202E) + " Doe", 8, "Jane Doe"},
        {"anything", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 40));
        EXPECT_EQ(DialogCell(c.in, c.max), c.out);
    }
}

}  // namespace
