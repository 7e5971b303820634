// quillstroke-sign on a desktop: every failure that ends the signing shows
// one dialog saying what happened and what to do, a cancelled choice shows
// none, and --cert signs without asking. A stand-in for zenity records the
// dialogs and their texts; on a private X display the real zenity shows them
// and xdotool closes them.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/helper_programs.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_dialog_program.h"
#include "tests/support/sign_tool_run.h"
#include "tests/support/signing_environment.h"
#include "tests/support/virtual_display.h"

namespace {

using qs_test::Contains;
using qs_test::ProgramRun;
using qs_test::SignTool;

// The text of each message box among the dialogs shown (--error, --warning,
// --info): the value of its --text= argument.
std::vector<std::string> MessageTexts(const qs_test::FakeDialogProgram& dialogs) {
    std::vector<std::string> texts;
    for (const std::vector<std::string>& call : dialogs.Calls()) {
        if (call.empty() || (call[0] != "--error" && call[0] != "--warning" && call[0] != "--info")) continue;
        for (const std::string& argument : call) {
            if (argument.starts_with("--text=")) texts.push_back(argument.substr(7));
        }
    }
    return texts;
}

// The dialogs of one kind ("--list", ...) shown so far.
std::size_t CallsOf(const qs_test::FakeDialogProgram& dialogs, const std::string& kind) {
    std::size_t count = 0;
    for (const std::vector<std::string>& call : dialogs.Calls()) count += !call.empty() && call[0] == kind;
    return count;
}

// A graphical session with the stand-in for zenity, which cancels every
// certificate list and closes every message box with OK.
struct StandInDesktop {
    explicit StandInDesktop(const qs_test::SigningEnvironment& setup) { dialogs.AnswerEach("--list", "", 1); }
    qs_test::EnvOverride display{"DISPLAY", ":99"};
    qs_test::EnvOverride wayland{"WAYLAND_DISPLAY", nullptr};
    qs_test::TempFolder folder;
    qs_test::FakeDialogProgram dialogs{folder.Path()};
};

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
    StandInDesktop desktop(setup_);
    std::vector<std::string> args = c.args;
    args.push_back(setup_.WriteDocument("doc.txt", "text"));
    const ProgramRun run = SignTool(args);
    EXPECT_EQ(run.status, 1) << run.output;

    const std::vector<std::string> texts = MessageTexts(desktop.dialogs);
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

// A class that no folder registers (the build tree registers the default one).
constexpr char kUnregistered[] = "{5D1C2B3A-0F4E-4A6B-8C7D-9E0F1A2B3CFF}";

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
                           setup.SetEnv("QUILLSTROKE_COMPONENT_CLSID", kUnregistered);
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
    StandInDesktop desktop(setup);  // answers the list with Cancel
    const ProgramRun run = SignTool({setup.WriteDocument("doc.txt", "text")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(CallsOf(desktop.dialogs, "--list"), 1u);
    EXPECT_TRUE(MessageTexts(desktop.dialogs).empty()) << "the user cancelled: nothing more to show";
    EXPECT_TRUE(Contains(run.output, "(cancelled): The choice of a certificate was cancelled")) << run.output;
}

TEST(SignOnADesktopChoice, CertSignsWithTheNamedCertificateWithoutAsking) {
    qs_test::SigningEnvironment setup;
    setup.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    const std::string chosen = setup.Store().AddCertificate("b.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    StandInDesktop desktop(setup);
    const std::string document = setup.WriteDocument("doc.txt", "text");
    // As people copy it: lower case, in pairs.
    std::string spaced;
    for (std::size_t i = 0; i < chosen.size(); i += 2) spaced += (i ? ":" : "") + chosen.substr(i, 2);
    for (char& c : spaced) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const ProgramRun run = SignTool({"--cert", spaced, document});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(desktop.dialogs.Calls().empty());
    const std::string der = qs_test::ReadFile(document + ".p7s");
    EXPECT_EQ(qs_test::InspectSignature({der.begin(), der.end()}).signer_thumbprint, chosen);
}

// The real thing: the broker's dialog on a private X display, closed with
// Enter, for failures of each part (store, component).
struct RealFailure {
    const char* name;
    std::function<void(qs_test::SigningEnvironment&)> arrange;
    std::string terminal_says;
};
void PrintTo(const RealFailure& c, std::ostream* out) { *out << c.name; }

class SignOnARealDesktop : public testing::TestWithParam<RealFailure> {
protected:
    static void SetUpTestSuite() { display_ = qs_test::VirtualDisplay::Start(reason_); }
    static void TearDownTestSuite() { display_.reset(); }
    void SetUp() override {
        if (!display_) GTEST_SKIP() << reason_;
        if (!desktop::FindOnPath("zenity")) GTEST_SKIP() << "needs zenity (Debian package zenity) for the dialogs";
    }

    static std::unique_ptr<qs_test::VirtualDisplay> display_;
    static std::string reason_;
};
std::unique_ptr<qs_test::VirtualDisplay> SignOnARealDesktop::display_;
std::string SignOnARealDesktop::reason_;

TEST_P(SignOnARealDesktop, TheFailureDialogAppearsAndClosesWithEnter) {
    qs_test::SigningEnvironment setup;
    GetParam().arrange(setup);
    setup.SetEnv("DISPLAY", display_->Name().c_str());
    const std::string output = (setup.Folder() / "output.txt").string();
    qs_test::ChildProcess sign = qs_test::ChildProcess::Spawn(
        {qs_test::SignToolPath(), "--quiet", setup.WriteDocument("doc.txt", "text")}, {}, output);

    // The broker's message box carries its caption as the title; no window
    // of the certificate list's width is expected.
    constexpr int kListWidth = 1000;
    const std::optional<qs_test::VirtualDisplay::Window> box = display_->WaitForWindow("Quillstroke", kListWidth, false);
    ASSERT_TRUE(box) << "no dialog; the terminal said:\n" << qs_test::ReadFile(output);
    EXPECT_TRUE(display_->Press(*box, "Return"));
    EXPECT_TRUE(display_->WaitUntilGone("Quillstroke"));
    EXPECT_EQ(sign.WaitExit(std::chrono::seconds(30)), 1) << "the dialog did not end the signing";
    EXPECT_TRUE(Contains(qs_test::ReadFile(output), GetParam().terminal_says)) << qs_test::ReadFile(output);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SignOnARealDesktop,
    testing::Values(RealFailure{"EmptyStore", NoCertificate, "holds no certificate with its private key"},
                    RealFailure{"ComponentMissing",
                                [](qs_test::SigningEnvironment& setup) {
                                    setup.SetEnv("QUILLSTROKE_COMPONENT_CLSID", kUnregistered);
                                },
                                "The signing component cannot be started"}),
    [](const testing::TestParamInfo<RealFailure>& info) { return std::string(info.param.name); });

}  // namespace
