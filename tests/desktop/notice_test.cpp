#include "desktop/notice.h"

#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/env_override.h"
#include "tests/support/fake_dialog_program.h"

namespace {

using qs_test::EnvOverride;

TEST(Notice, WithoutAGraphicalSessionItIsOneLineOnStandardError) {
    EnvOverride display("DISPLAY", nullptr);
    EnvOverride wayland("WAYLAND_DISPLAY", nullptr);
    testing::internal::CaptureStderr();
    desktop::DesktopNotifier().Notify("Unable to open Certificate Store", "Quillstroke", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quillstroke: Unable to open Certificate Store\n");

    // A name from outside cannot steer the terminal that shows the line.
    testing::internal::CaptureStderr();
    desktop::DesktopNotifier().Notify("Cannot read \x1b]0;pwned\x07/tmp/a\x1b[2A.pem\nSecond line", "Quillstroke", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quillstroke: Cannot read ]0;pwned/tmp/a[2A.pem Second line\n");
}

// A stand-in zenity on PATH that records its arguments and what it reads.
class DialogNotice : public testing::Test {
protected:
    qs_test::TempFolder folder_;
    qs_test::FakeDialogProgram zenity_{folder_.Path()};
    EnvOverride display_{"DISPLAY", ":99"};
};

// The text never travels on the command line, where every local user could
// read it while the window is open: zenity reads it on its standard input.
TEST_F(DialogNotice, TheTextGoesToZenitysInputWithoutControlCharactersAndNeverAsAnArgument) {
    const std::string text = "<b>$(touch x)</b> & \"quotes\" pin-value=1234\nfrom \x1b[2Jelse\u2029where\r";
    const struct {
        unsigned style;
        const char* icon;
    } cases[] = {{0x40, "info"}, {0x30, "warning"}, {0x10, "error"}, {0x00, "error"}};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        desktop::DesktopNotifier().Notify(text, "Quill\nstroke", c.style);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    const auto calls = zenity_.Calls();
    const auto inputs = zenity_.Inputs();
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(cases[i].icon);
        EXPECT_EQ(calls[i], (std::vector<std::string>{"--text-info", "--title=Quillstroke",
                                                      std::string("--window-icon=") + cases[i].icon, "--width=560",
                                                      "--height=260"}));
        // Line breaks of the text stay; other control characters go.
        EXPECT_EQ(inputs[i], "<b>$(touch x)</b> & \"quotes\" pin-value=1234\nfrom [2Jelsewhere");
    }
}

TEST_F(DialogNotice, FallsBackToStandardErrorWhenTheDialogCannotBeShown) {
    zenity_.AnswerEach("--text-info", "", 255);
    testing::internal::CaptureStderr();
    desktop::DesktopNotifier().Notify("Getting Sign Blob failed", "Quillstroke", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quillstroke: Getting Sign Blob failed\n");
}

}  // namespace
