// The sample component's certificate list as a person meets it: real zenity
// dialogs on a private X display, with xdotool playing the user's part
// (choosing a row, cancelling, OK with nothing selected, picking an expired
// certificate), and what the component then chose.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/text.h"
#include "desktop/helper_programs.h"
#include "tests/components/sample/sample_component_fixture.h"
#include "tests/support/virtual_display.h"
#include "tests/support/zenity_dialogs.h"

namespace {

using namespace component;
using qs_test::VirtualDisplay;
using Window = VirtualDisplay::Window;

using qs_test::kCertificateListWidth;
constexpr char kTitle[] = "Quillstroke";

// Runs the signing operation against dialogs on one X display that the whole suite shares. The
// static display_ hides the base fixture's member of the same name, which keeps DISPLAY unset;
// display_set_ then points DISPLAY at the private server for one test.
class CertificateDialogOnADesktop : public qs_test::SampleComponentTest {
protected:
    // A failed start leaves display_ null and the cause in reason_, which SetUp prints when it
    // skips the test.
    static void SetUpTestSuite() { display_ = VirtualDisplay::Start(reason_); }
    static void TearDownTestSuite() { display_.reset(); }

    void SetUp() override {
        if (!display_) GTEST_SKIP() << reason_;
        if (!desktop::FindOnPath("zenity")) GTEST_SKIP() << "needs zenity (Debian package zenity) for the dialogs";
        // Set before the base SetUp, so the runtime starts with the display in place. As a member
        // of the derived class it is destroyed before the base overrides, so the nested settings
        // of DISPLAY are undone in reverse order.
        display_set_.emplace("DISPLAY", display_->Name());
        SampleComponentTest::SetUp();
    }

    // The list and the notices carry the same title, so the window's width tells them apart: true
    // asks for the list's width, false for another one.
    static std::optional<Window> List() { return display_->WaitForWindow(kTitle, kCertificateListWidth, true); }
    static std::optional<Window> Message() { return display_->WaitForWindow(kTitle, kCertificateListWidth, false); }

    // Rows count from 0 in file name order, so with a.pem and b.pem in the store row 1 is b.pem.
    static bool PickAndOk(const Window& list, int row) { return qs_test::PickRowAndOk(*display_, list, row); }
    static bool Ok(const Window& dialog) { return qs_test::ClickOk(*display_, dialog); }
    static bool Cancel(const Window& dialog) { return qs_test::ClickCancel(*display_, dialog); }
    static bool Dismiss(const Window& message) { return qs_test::Dismiss(*display_, message); }

    // Runs the component's signing operation while `user` plays the dialogs
    // on a thread of its own. When `user` fails (a dialog did not show), the
    // display is ended so that no dialog waits for ever.
    template <class Operation>
    auto WhileTheUser(const std::function<bool()>& user, Operation operation) {
        // Written on the user's thread and read here after the join.
        std::atomic<bool> played{false};
        std::thread person([&] {
            played = user();
            // The operation blocks while a dialog is open, so a user who gives up must take the
            // display away, or the join below would never be reached.
            if (!played) display_->Stop();
        });
        // Optional because the result type need not have a default constructor: ComponentError,
        // for one, is built from an HRESULT.
        std::optional<decltype(operation())> result;
        try {
            result.emplace(operation());
        } catch (...) {
            // Destroying a std::thread that is still joinable ends the process, so the thread is
            // joined before the exception goes on. The lambda also refers to locals of this frame.
            person.join();
            throw;
        }
        person.join();
        // A window that is still closing has the title the next step waits for, so a second run in
        // the same test could otherwise act on the old dialog.
        EXPECT_TRUE(display_->WaitUntilGone(kTitle)) << "a dialog is left open";
        return std::make_pair(std::move(*result), played.load());
    }

    static std::unique_ptr<VirtualDisplay> display_;
    static std::string reason_;
    std::optional<qs_test::EnvOverride> display_set_;
};

std::unique_ptr<VirtualDisplay> CertificateDialogOnADesktop::display_;
std::string CertificateDialogOnADesktop::reason_;

TEST_F(CertificateDialogOnADesktop, ChoosingARowSignsWithThatCertificate) {
    // Both certificates are valid and share a common name. The list preselects the first valid
    // one, a.pem, so getting b.pem back proves that the click on row 1 counted.
    AddWithSubject("a.pem", "CN=Alice Example,O=Org A", -1, 30);
    const std::string second = AddWithSubject("b.pem", "CN=Alice Example,O=Org B", -1, 30);
    const auto [result, played] = WhileTheUser(
        [&] {
            const auto list = List();
            return list && PickAndOk(*list, 1);
        },
        [&] { return Sign(); });
    EXPECT_TRUE(played);
    EXPECT_EQ(result.thumbprint, base::Utf8ToUtf16(second));
}

TEST_F(CertificateDialogOnADesktop, TheFirstValidRowIsPreselectedAndCancelSignsNothing) {
    // The expired certificate sorts first, so row 0 is the wrong answer: OK without a pick must
    // give row 1, the first one valid now.
    AddCertificate("a.pem", "Old Signer", -30, -1);
    const std::string valid = AddCertificate("b.pem", "Current Signer", -1, 30);
    // One valid certificate alone is taken without a list, unless the settings ask for it.
    std::ofstream(scratch_.Path() / "sample.conf") << "always_choose=yes\n";
    {
        SCOPED_TRACE("OK at once");
        const auto [result, played] = WhileTheUser(
            [&] {
                const auto list = List();
                return list && Ok(*list);
            },
            [&] { return Sign(); });
        EXPECT_TRUE(played);
        EXPECT_EQ(result.thumbprint, base::Utf8ToUtf16(valid));
    }
    {
        SCOPED_TRACE("Cancel");
        const auto [error, played] = WhileTheUser(
            [&] {
                const auto list = List();
                return list && Cancel(*list);
            },
            [&] { return SignFails(); });
        EXPECT_TRUE(played);
        // Cancel reaches the caller as a component error with the Win32 cancel code, not as an
        // empty result.
        EXPECT_EQ(error.Error(), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    }
}

TEST_F(CertificateDialogOnADesktop, AnExpiredCertificateIsRefusedWithADialogAndTheListComesBack) {
    AddCertificate("a.pem", "Old Signer", -30, -1);
    const std::string valid = AddCertificate("b.pem", "Current Signer", -1, 30);
    std::ofstream(scratch_.Path() / "sample.conf") << "always_choose=yes\n";
    // One valid certificate alone is taken without a list, unless the settings ask for it.
    std::ofstream(scratch_.Path() / "sample.conf") << "always_choose=yes\n";
    const auto [result, played] = WhileTheUser(
        [&] {
            const auto list = List();
            // Row 0 is the expired a.pem. The refusal has to be dismissed before the list returns,
            // and OK on the new list then takes the preselected b.pem, so the refused pick is not
            // remembered.
            if (!list || !PickAndOk(*list, 0)) return false;
            const auto refusal = Message();
            if (!refusal || !Dismiss(*refusal)) return false;
            const auto again = List();
            return again && Ok(*again);
        },
        [&] { return Sign(); });
    EXPECT_TRUE(played) << "the refusal or the list again did not show";
    EXPECT_EQ(result.thumbprint, base::Utf8ToUtf16(valid));
}

TEST_F(CertificateDialogOnADesktop, OkWithNothingSelectedIsAnsweredNotTakenAsCancel) {
    // One certificate has expired and the other starts in two days, so no row is valid and none is
    // preselected. That is how OK can be pressed with nothing selected.
    AddCertificate("a.pem", "Old Signer", -30, -1);
    AddCertificate("b.pem", "Future Signer", 2, 30);
    const auto [error, played] = WhileTheUser(
        [&] {
            const auto list = List();
            if (!list || !Ok(*list)) return false;
            const auto message = Message();
            if (!message || !Dismiss(*message)) return false;
            const auto again = List();
            // Cancelling the second list ends the operation; the cancel code therefore comes from
            // this click and not from the earlier OK.
            return again && Cancel(*again);
        },
        [&] { return SignFails(); });
    EXPECT_TRUE(played) << "no dialog answered OK with nothing selected";
    EXPECT_EQ(error.Error(), HRESULT_FROM_WIN32(ERROR_CANCELLED));
}

}  // namespace
