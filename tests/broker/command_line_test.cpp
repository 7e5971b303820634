/*
 * Checks how the broker joins its arguments into one UTF-16 command line and how it reads a number
 * from the start of a text.
 */
#include "broker/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, ArgvIsJoinedWithSingleBlanksAsUtf16) {
    const char* argv[] = {"/opt/q broker", "--ipc=a", "b", "", "--proc=7", "\xC3\xA9"};
    EXPECT_EQ(broker::CommandLineFromArgv(6, argv), u"/opt/q broker --ipc=a b  --proc=7 \u00E9");
    EXPECT_EQ(broker::CommandLineFromArgv(0, argv), u"");
}

// At most one sign may stand directly before the digits, reading stops at the first non-digit, and
// values beyond 32 bits are held at the nearest limit: 2147483648 gives 2147483647. Text without a
// leading number gives 0, the same as a real zero.
TEST(CommandLine, WToLReadsLikeTheCRuntime) {
    const struct {
        std::u16string_view text;
        std::int32_t value;
    } cases[] = {
        {u"316", 316},
        {u"  \t\n42", 42},
        {u"+7", 7},
        {u"-5", -5},
        {u"12 --other=3", 12},
        {u"12ab", 12},
        {u"0x1F", 0},
        {u"", 0},
        {u"abc", 0},
        {u"- 5", 0},
        {u"+-5", 0},
        {u"007", 7},
        {u"2147483647", 2147483647},
        {u"2147483648", 2147483647},
        {u"99999999999999999999999", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"-99999999999999999999999", -2147483647 - 1},
        {u"\u00A05", 0},  // only ASCII white space is skipped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(broker::WToL(c.text), c.value) << std::string(c.text.begin(), c.text.end());
    }
}

}  // namespace
