/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, including malformed input
 * and zero units.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, RoundTripsAllPlanes) {
    // Has characters of one, two, three and four UTF-8 bytes; the last lies above U+FFFF and so
    // takes a surrogate pair in UTF-16.
    const std::u16string wide = u"abc \u00e9\u20ac \U0001F600";
    const std::string narrow = base::Utf16ToUtf8(wide);
    EXPECT_EQ(narrow, "abc \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(base::Utf8ToUtf16(narrow), wide);
}

TEST(Text, MalformedInputBecomesReplacementCharacter) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},          // invalid lead byte
        {"a\xC3", u"a\uFFFD"},               // truncated at the end
        {"\xC0\xAF", u"\uFFFD"},             // overlong slash
        {"\xED\xA0\x80", u"\uFFFD"},         // encoded surrogate
        {"\xE2\x82" "x", u"\uFFFDx"},        // truncated in the middle
    };
    for (const Case& c : cases) EXPECT_EQ(base::Utf8ToUtf16(c.utf8), c.wide) << c.utf8;

    // A high surrogate followed by a letter and a low one with none before it each become U+FFFD,
    // EF BF BD in UTF-8.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    EXPECT_EQ(base::Utf16ToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(Text, KeepsEmbeddedZeroUnits) {
    const std::u16string wide(u"a\0b", 3);
    EXPECT_EQ(base::Utf16ToUtf8(wide), std::string("a\0b", 3));
}

}  // namespace
