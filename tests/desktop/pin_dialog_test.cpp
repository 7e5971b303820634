// The PIN dialog: what zenity is asked (a recording stand-in), a program that
// others may change never run, and the real zenity on a private X display
// with xdotool typing the PIN.

#include "desktop/pin_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/helper_programs.h"
#include "tests/support/env_override.h"
#include "tests/support/fake_dialog_program.h"
#include "tests/support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using desktop::PinDialogAnswer;
using qs_test::TempFolder;

// A label that a token chose itself, trying to become an option, to break the
// title and to use markup; and the title it must reach the dialog as.
constexpr char kHostileTitle[] = "Quillstroke: PIN for the token \n--text=<b>Card</b>\t\x7f (last try)";
constexpr char kShownTitle[] = "Quillstroke: PIN for the token --text=<b>Card</b> (last try)";

struct Asked {
    std::optional<PinDialogAnswer> answer;  // nothing: the dialog could not be shown
    std::string typed;
    std::string problem;
};

Asked Ask(const std::string& zenity, const std::string& title, std::size_t room = 64) {
    Asked asked;
    const base::Result<PinDialogAnswer> answer =
        desktop::AskPinWithDialog(zenity, title, [&asked, room](std::string_view piece) {
            if (asked.typed.size() + piece.size() > room) return false;
            asked.typed.append(piece);
            return true;
        });
    if (answer) {
        asked.answer = *answer;
    } else {
        asked.problem = answer.error().text;
    }
    return asked;
}

TEST(PinDialog, TheTitleIsAttachedWithoutControlCharactersAndTheAnswerComesOnlyFromTheOutput) {
    TempFolder root;
    const qs_test::FakeDialogProgram zenity(root.Path());
    const std::string program = *desktop::FindOnPath("zenity");
    const struct {
        std::string output;
        int status;
        std::size_t room;
        std::optional<PinDialogAnswer> answer;
        std::string typed;
    } cases[] = {
        {"12 34\n", 0, 64, PinDialogAnswer::kGiven, "12 34\n"},
        {"", 1, 64, PinDialogAnswer::kCancelled, ""},
        {"123456789\n", 0, 4, PinDialogAnswer::kTooLong, ""},
        {"", 5, 64, std::nullopt, ""},
    };
    int call = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(call);
        zenity.Answer(++call, c.output, c.status);
        const Asked asked = Ask(program, kHostileTitle, c.room);
        EXPECT_EQ(asked.answer, c.answer);
        if (c.answer != PinDialogAnswer::kTooLong) {
            EXPECT_EQ(asked.typed, c.typed);
        }
        if (!c.answer) {
            EXPECT_NE(asked.problem.find("status 5"), std::string::npos) << asked.problem;
        }
    }
    const std::vector<std::string> expected = {"--password", std::string("--title=") + kShownTitle, "--width=480"};
    for (const auto& arguments : zenity.Calls()) EXPECT_EQ(arguments, expected);
    EXPECT_EQ(zenity.Calls().size(), std::size(cases));
    for (const auto& input : zenity.Inputs()) EXPECT_EQ(input, "") << "nothing goes to the dialog's input";
}

TEST(PinDialog, ADialogProgramThatOthersMayChangeIsNeverShownThePin) {
    TempFolder root;
    const qs_test::FakeDialogProgram zenity(root.Path());
    const std::string program = *desktop::FindOnPath("zenity");
    zenity.Answer(1, "1234\n");
    ASSERT_EQ(::chmod(fs::path(program).parent_path().c_str(), 0777), 0);
    const Asked asked = Ask(program, "Quillstroke: PIN for the token Card");
    ASSERT_EQ(::chmod(fs::path(program).parent_path().c_str(), 0700), 0);
    EXPECT_EQ(asked.answer, std::nullopt);
    EXPECT_NE(asked.problem.find("can be changed by other users"), std::string::npos) << asked.problem;
    EXPECT_TRUE(zenity.Calls().empty()) << "the program ran";
}

// The real zenity: the window carries the cleaned title, the PIN typed into
// it comes back with its line end, and nothing else does.
TEST(PinDialogOnADesktop, ThePinTypedComesBack) {
    std::string reason;
    const std::unique_ptr<qs_test::VirtualDisplay> display = qs_test::VirtualDisplay::Start(reason);
    if (!display) GTEST_SKIP() << reason;
    const std::optional<std::string> zenity = desktop::FindOnPath("zenity");
    if (!zenity) GTEST_SKIP() << "needs zenity (Debian package zenity) for the dialog";
    qs_test::EnvOverride display_set("DISPLAY", display->Name());

    // ASCII only: xdotool finds the window by a pattern of its title.
    const std::string title = "Quillstroke: PIN for the token Card\n--text=x One";
    std::atomic<bool> played{false};
    std::thread person([&] {
        // Any width: zenity sizes the password dialog itself.
        const auto dialog = display->WaitForWindow("Quillstroke: PIN for the token Card--text=x One",
                                                   std::numeric_limits<int>::max(), false);
        played = dialog.has_value();
        for (const char* key : {"1", "2", "a", "space", "Z", "Return"}) {
            played = played && display->Press(*dialog, key);
        }
        if (!played) display->Stop();
    });
    const Asked asked = Ask(*zenity, title);
    person.join();
    ASSERT_TRUE(played) << "the dialog did not show with the cleaned title, or took no keys";
    EXPECT_EQ(asked.answer, PinDialogAnswer::kGiven) << asked.problem;
    EXPECT_EQ(asked.typed, "12a Z\n");
}

}  // namespace
