// How the broker asks for a PIN: the password dialog of a stand-in for
// zenity in a graphical session, what each of its answers becomes, and no
// dialog at all without a graphical session.
#include "broker/dialog_pin_asker.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/env_override.h"
#include "tests/support/fake_dialog_program.h"

namespace {

using certstore::PinNotGiven;
using qs_test::EnvOverride;
using testing::HasSubstr;

// The texts of the question show up in the dialog title that the first test checks, the last of
// them in brackets.
const certstore::PinQuestion kQuestion{"the token “Card”", "PIN", "last try"};

TEST(DialogPinAsker, EachAnswerOfTheDialogBecomesThePinOrWhyThereIsNone) {
    const qs_test::TempFolder root;
    const qs_test::FakeDialogProgram zenity(root.Path());
    // Makes the session count as graphical; with neither this nor WAYLAND_DISPLAY the asker gives
    // up before showing a dialog.
    const EnvOverride display("DISPLAY", ":99");
    struct Case {
        std::string output;
        int status;
        std::string pin;  // empty: none
        PinNotGiven::Kind kind;
        const char* reason;
    };
    // Only the line end is taken off the output, "\r\n" included, so the blank in "12 34" stays.
    // Exit status 1 means cancelled, while another non-zero status such as 5 is a failure that
    // names it. The 300 digits exceed the limit of 256 and are refused, not cut short.
    const Case cases[] = {
        {"1234\n", 0, "1234", {}, ""},
        {"12 34\r\n", 0, "12 34", {}, ""},
        {"", 1, "", PinNotGiven::Kind::kCancelled, ""},
        {std::string(300, '7') + "\n", 0, "", PinNotGiven::Kind::kFailed,
         "the PIN typed is longer than 256 characters"},
        {"", 5, "", PinNotGiven::Kind::kFailed, "status 5"},
    };
    broker::DialogPinAsker asker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + " " + std::to_string(c.status));
        zenity.AnswerEach("--entry", c.output, c.status);
        const auto pin = asker.Ask(kQuestion);
        if (!c.pin.empty()) {
            ASSERT_TRUE(pin) << pin.error().reason;
            EXPECT_EQ(pin->View(), c.pin);
            continue;
        }
        ASSERT_FALSE(pin);
        EXPECT_EQ(pin.error().kind, c.kind);
        // An empty expected reason matches whatever text there is, so for the cancelled case only
        // the kind is really checked.
        EXPECT_THAT(pin.error().reason, HasSubstr(c.reason));
    }
    const auto calls = zenity.Calls();
    // One call for each case: a cancelled or failed dialog is not shown a second time by the
    // asker.
    ASSERT_EQ(calls.size(), std::size(cases));
    EXPECT_THAT(calls[0], testing::Contains("--title=Quillstroke: PIN for the token “Card” (last try)"));
}

TEST(DialogPinAsker, WithoutAGraphicalSessionNoDialogIsShown) {
    const qs_test::TempFolder root;
    const qs_test::FakeDialogProgram zenity(root.Path());
    // Both variables are overridden, so that the desktop session in which the tests may run does
    // not count as a graphical one.
    const EnvOverride display("DISPLAY", nullptr);
    const EnvOverride wayland("WAYLAND_DISPLAY", nullptr);
    const auto pin = broker::DialogPinAsker().Ask(kQuestion);
    ASSERT_FALSE(pin);
    EXPECT_EQ(pin.error().kind, PinNotGiven::Kind::kCannotAsk);
    EXPECT_EQ(pin.error().reason, "there is no graphical session to ask for it");
    // The kind of error alone would not show that the dialog program was left unstarted.
    EXPECT_TRUE(zenity.Calls().empty());
}

}  // namespace
