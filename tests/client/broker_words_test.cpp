// Sorting what the broker wrote into its messages for the user and the
// trace lines that name a cause.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/broker_output.h"

namespace {

using Lines = std::vector<std::string>;

// Hands SortBrokerLines broker output written out as lines, and checks how it is parted into
// reasons (lines that name a cause) and messages (notices meant for the user). The last test puts
// bytes into a BrokerOutputFile through its descriptor and reads them back as lines from an
// offset, the way one request's output can be told from what came before. No broker runs here.
TEST(BrokerWords, NoticesAndCausesAreKeptAndStepsLeftOut) {
    const quillstroke::detail::BrokerWords words = quillstroke::detail::SortBrokerLines({
        "in OnMsg",
        "Before CreateInstance",
        "component runtime: /x/c.component: cannot find the module: No such file or directory",
        "signing component: {33F0859A-2053-45F7-B220-92BF47302268} cannot be created (0x8007007E): ...",
        "Quillstroke: The signing component cannot be started. Nothing was signed.",
        "StartSign Catch !!!!!!! ",
        "!! svc:OnMsgArgCountError",
        "OnMsgServer :: after SignCertificate",
        "12~Sign data~Jane~~1~1~0~1~1~Thu Jan 01 00:00:00 1970",
        "(zenity:42): Gtk-WARNING **: 10:00:00.000: cannot open display: :99",
        "Gtk-Message: 10:00:00.000: GtkDialog mapped without a transient parent",
        "",
    });
    // Reasons stay whole, with their "signing component:" or "component runtime:" opening, and in
    // the order written.
    EXPECT_EQ(words.reasons,
              (Lines{"component runtime: /x/c.component: cannot find the module: No such file or directory",
                     "signing component: {33F0859A-2053-45F7-B220-92BF47302268} cannot be created (0x8007007E): ..."}));
    // A message loses its "Quillstroke: " opening, which marks a line as a notice.
    EXPECT_EQ(words.messages, Lines{"The signing component cannot be started. Nothing was signed."});
}

TEST(BrokerWords, AMessageThatACauseHoldsWholeIsNotRepeated) {
    const quillstroke::detail::BrokerWords words = quillstroke::detail::SortBrokerLines({
        "signing component: StartSign failed (0x80092004): The store holds no certificate. Add one.",
        "Quillstroke: The store holds no certificate. Add one.",
        "Quillstroke: Something else.",
    });
    // Without its opening, the first notice is the very text that follows "(0x80092004): " in the
    // cause, so it is dropped.
    EXPECT_EQ(words.messages, Lines{"Something else."});
    EXPECT_EQ(words.reasons.size(), 1u);
}

TEST(BrokerWords, TheOutputFileGivesTheWholeLinesFromAMark) {
    std::optional<quillstroke::detail::BrokerOutputFile> output = quillstroke::detail::BrokerOutputFile::Create();
    ASSERT_TRUE(output);
    const auto write = [&](const std::string& text) {
        ASSERT_EQ(::write(output->Descriptor(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    write("first\nsecond\n");
    // A mark is a count of bytes: "first\n" is 6 and "second\n" is 7, so 13.
    const std::uint64_t mark = output->End();
    EXPECT_EQ(mark, 13u);
    write("third\n\nfourth, unfinished");
    // The empty line is skipped, and the text after it has no line end yet, so it is held back.
    EXPECT_EQ(output->LinesFrom(mark), Lines{"third"});
    EXPECT_EQ(output->LinesFrom(0), (Lines{"first", "second", "third"}));
    EXPECT_EQ(output->LinesFrom(0, 1), Lines{"third"}) << "the last lines, nearest the failure";
}

}  // namespace
