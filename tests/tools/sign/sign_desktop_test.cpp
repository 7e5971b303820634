// quillstroke-sign on a desktop: every failure that ends the signing shows
// one dialog saying what happened and what to do, a cancelled choice shows
// none, and --cert signs without asking. The dialogs are recorded by a
// stand-in for zenity; the last test shows one for real on a private X
// display and closes it with xdotool.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/helper_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/dialog_recorder.h"
#include "tests/support/sign_tool_run.h"
#include "tests/support/signing_environment.h"

namespace {

using qs_test::Contains;
using qs_test::ProgramRun;
using qs_test::SignTool;

struct DesktopFailure {
    const char* name;
    std::function<void(qs_test::SigningEnvironment&)> arrange;
    std::vector<std::string> args;  // before the document
    std::vector<std::string> dialog_says;
};
void PrintTo(const DesktopFailure& c, std::ostream* out) { *out << c.name; }

class SignOnADesktop : public testing::TestWithParam<DesktopFailure> {
protected:
    qs_test::SigningEnvironment setup_;
};

TEST_P(SignOnADesktop, OneDialogSaysWhatHappenedAndWhatToDo) {
    const DesktopFailure& c = GetParam();
    c.arrange(setup_);
    qs_test::DialogRecorder dialogs;
    std::vector<std::string> args = c.args;
    args.push_back(setup_.WriteDocument("doc.txt", "text"));
    const ProgramRun run = SignTool(args);
    EXPECT_EQ(run.status, 1) << run.output;

    const std::vector<std::string> texts = dialogs.MessageTexts();
    ASSERT_EQ(texts.size(), 1u) << "one failure, one dialog; the terminal said:\n" << run.output;
    for (const std::string& piece : c.dialog_says) {
        EXPECT_TRUE(Contains(texts[0], piece)) << "missing \"" << piece << "\" in the dialog:\n" << texts[0];
    }
    // The terminal names the cause too, and nothing went to the terminal as
    // a notice line of its own.
    EXPECT_TRUE(Contains(run.output, "quillstroke-sign: ")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Quillstroke: ")) << run.output;
}

void NoCertificate(qs_test::SigningEnvironment&) {}

INSTANTIATE_TEST_SUITE_P(
    Failures, SignOnADesktop,
    testing::Values(
        DesktopFailure{"EmptyStore", NoCertificate, {}, {"holds no certificate with its private key", "Add a .pem"}},
        DesktopFailure{"StoreMissing",
                       [](qs_test::SigningEnvironment& setup) {
                           setup.SetEnv("QUILLSTROKE_STORE", (setup.Folder() / "none").c_str());
                       },
                       {},
                       {"The certificate store cannot be opened", "none: No such file or directory",
                        "set QUILLSTROKE_STORE"}},
        DesktopFailure{"ComponentMissing",
                       [](qs_test::SigningEnvironment& setup) {
                           setup.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
                           setup.SetEnv("QUILLSTROKE_COMPONENTS", setup.Folder().c_str());
                       },
                       {},
                       {"The signing component cannot be started: it is not registered",
                        "set QUILLSTROKE_COMPONENTS"}},
        DesktopFailure{"NamedCertificateMissing",
                       [](qs_test::SigningEnvironment& setup) {
                           setup.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
                       },
                       {"--cert", std::string(40, 'B')},
                       {"QUILLSTROKE_SIGNER_CERT (" + std::string(40, 'B') + ") is not in the certificate store"}}),
    [](const testing::TestParamInfo<DesktopFailure>& info) { return std::string(info.param.name); });

TEST(SignOnADesktopChoice, ACancelledChoiceEndsWithoutAnotherDialog) {
    qs_test::SigningEnvironment setup;
    setup.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    qs_test::DialogRecorder dialogs;  // answers the list with Cancel
    const ProgramRun run = SignTool({setup.WriteDocument("doc.txt", "text")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(dialogs.Dialogs("--list").size(), 1u);
    EXPECT_TRUE(dialogs.MessageTexts().empty()) << "the user cancelled: nothing more to show";
    EXPECT_TRUE(Contains(run.output, "(cancelled): The choice of a certificate was cancelled")) << run.output;
}

TEST(SignOnADesktopChoice, CertSignsWithTheNamedCertificateWithoutAsking) {
    qs_test::SigningEnvironment setup;
    setup.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    const std::string chosen = setup.Store().AddCertificate("b.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    qs_test::DialogRecorder dialogs;
    const std::string document = setup.WriteDocument("doc.txt", "text");
    // As people copy it: lower case, in pairs.
    std::string spaced;
    for (std::size_t i = 0; i < chosen.size(); i += 2) spaced += (i ? ":" : "") + chosen.substr(i, 2);
    for (char& c : spaced) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const ProgramRun run = SignTool({"--cert", spaced, document});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(dialogs.Dialogs().empty());
    const std::string der = qs_test::ReadFile(document + ".p7s");
    EXPECT_EQ(qs_test::InspectSignature({der.begin(), der.end()}).signer_thumbprint, chosen);
}

// A private X display of the test's own, ended with the test.
class PrivateDisplay {
public:
    // Empty when Xvfb is missing or does not start.
    std::string Start() {
        for (int number = 171; number < 191; ++number) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (std::filesystem::exists(socket)) continue;
            server_ = qs_test::ChildProcess::Spawn({"Xvfb", ":" + std::to_string(number), "-nolisten", "tcp"}, {},
                                                   "/dev/null");
            for (int wait = 0; wait < 100 && server_->IsRunning(); ++wait) {
                if (std::filesystem::exists(socket)) return ":" + std::to_string(number);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            server_.reset();
        }
        return {};
    }

private:
    std::optional<qs_test::ChildProcess> server_;
};

TEST(SignOnARealDesktop, TheFailureDialogAppearsWithItsTextAndClosesWithEnter) {
    const std::optional<std::string> xvfb = desktop::FindOnPath("Xvfb");
    const std::optional<std::string> zenity = desktop::FindOnPath("zenity");
    const std::optional<std::string> xdotool = desktop::FindOnPath("xdotool");
    if (!xvfb || !zenity || !xdotool) GTEST_SKIP() << "needs Xvfb, zenity and xdotool (packages xvfb, zenity, xdotool)";
    PrivateDisplay display;
    const std::string name = display.Start();
    if (name.empty()) GTEST_SKIP() << "Xvfb did not start a display";

    qs_test::SigningEnvironment setup;  // an empty store
    qs_test::DialogRecorder dialogs(name, *zenity);
    const std::string output = (setup.Folder() / "output.txt").string();
    qs_test::ChildProcess sign = qs_test::ChildProcess::Spawn(
        {qs_test::SignToolPath(), "--quiet", setup.WriteDocument("doc.txt", "text")}, {}, output);

    // The broker's dialog, titled after its caption; Enter presses its OK.
    std::string window;
    ASSERT_EQ(qs_test::RunProgram({"timeout", "30", *xdotool, "search", "--sync", "--onlyvisible", "--name",
                                   "^Quillstroke$"},
                                  window),
              0)
        << window;
    window = window.substr(0, window.find('\n'));
    std::string ignored;
    EXPECT_EQ(qs_test::RunProgram({*xdotool, "windowfocus", "--sync", window, "key", "Return"}, ignored), 0) << ignored;
    EXPECT_EQ(sign.WaitExit(std::chrono::seconds(20)), 1) << "the dialog did not close";

    const std::vector<std::string> texts = dialogs.MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(Contains(texts[0], "holds no certificate with its private key")) << texts[0];
    EXPECT_TRUE(Contains(qs_test::ReadFile(output), "holds no certificate with its private key"));
}

}  // namespace
