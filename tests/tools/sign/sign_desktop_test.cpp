// quillstroke-sign on a desktop: every failure that ends the signing shows
// one dialog saying what happened and what to do, a cancelled choice shows
// none, and --cert signs without asking. A stand-in for zenity records the
// dialogs and their texts; on a private X display it passes them on to the
// real zenity and xdotool plays the person (a pick that cannot sign, OK with
// nothing selected, closing the box).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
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
#include "tests/support/token_fixtures.h"
#include "tests/support/virtual_display.h"
#include "tests/support/zenity_dialogs.h"

namespace {

using qs_test::Contains;
using qs_test::ProgramRun;
using qs_test::SignTool;

// The text of each message box among the dialogs shown (--text-info): what
// it read on its standard input.
std::vector<std::string> MessageTexts(const qs_test::FakeDialogProgram& dialogs) {
    std::vector<std::string> texts;
    const std::vector<std::vector<std::string>> calls = dialogs.Calls();
    const std::vector<std::string> inputs = dialogs.Inputs();
    for (std::size_t i = 0; i < calls.size() && i < inputs.size(); ++i) {
        if (!calls[i].empty() && calls[i][0] == "--text-info") texts.push_back(inputs[i]);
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
    StandInDesktop() { dialogs.AnswerEach("--list", "", 1); }
    qs_test::EnvOverride display{"DISPLAY", ":99"};
    qs_test::EnvOverride wayland{"WAYLAND_DISPLAY", nullptr};
    qs_test::TempFolder folder;
    qs_test::FakeDialogProgram dialogs{folder.Path()};
};

struct DesktopFailure {
    const char* name;
    std::function<void(qs_test::SigningEnvironment&)> arrange;
    std::vector<std::string> args;  // before the document
    std::vector<std::string> dialog_says;  // in order; the first one starts the box
    std::vector<std::string> terminal_says = {};
    std::vector<std::string> dialog_never_says = {};
};
void PrintTo(const DesktopFailure& c, std::ostream* out) { *out << c.name; }

class SignOnADesktop : public testing::TestWithParam<DesktopFailure> {
protected:
    qs_test::SigningEnvironment setup_;
};

TEST_P(SignOnADesktop, OneDialogSaysWhatHappenedAndWhatToDo) {
    const DesktopFailure& c = GetParam();
    c.arrange(setup_);
    StandInDesktop desktop;
    std::vector<std::string> args = c.args;
    args.push_back(setup_.WriteDocument("doc.txt", "text"));
    const ProgramRun run = SignTool(args);
    EXPECT_EQ(run.status, 1) << run.output;

    const std::vector<std::string> texts = MessageTexts(desktop.dialogs);
    ASSERT_EQ(texts.size(), 1u) << "one failure, one dialog; the terminal said:\n" << run.output;
    // The pieces in their order, the first one leading: the fix, or a fixed line, comes first.
    std::size_t at = 0;
    for (const std::string& piece : c.dialog_says) {
        const std::size_t found = texts[0].find(piece, at);
        EXPECT_NE(found, std::string::npos) << "missing \"" << piece << "\" (in this order) in the dialog:\n"
                                            << texts[0];
        if (&piece == &c.dialog_says.front()) {
            EXPECT_EQ(found, 0u) << texts[0];
        }
        if (found != std::string::npos) at = found + piece.size();
    }
    // A person at a desktop cannot set the broker's variables, and jargon helps nobody.
    for (const std::string& piece : {std::string("set QUILLSTROKE"), std::string("QUILLSTROKE_TRACE"),
                                     std::string("pkcs11::"), std::string("Passed over: ; ")}) {
        EXPECT_FALSE(Contains(texts[0], piece)) << "\"" << piece << "\" in the dialog:\n" << texts[0];
    }
    for (const std::string& piece : c.dialog_never_says) {
        EXPECT_FALSE(Contains(texts[0], piece)) << "\"" << piece << "\" in the dialog:\n" << texts[0];
    }
    // The terminal names the cause too, and nothing went to the terminal as
    // a notice line of its own.
    EXPECT_TRUE(Contains(run.output, "quillstroke-sign: ")) << run.output;
    for (const std::string& piece : c.terminal_says) {
        EXPECT_TRUE(Contains(run.output, piece)) << "missing \"" << piece << "\" in the terminal:\n" << run.output;
    }
    EXPECT_FALSE(Contains(run.output, "Quillstroke: ")) << run.output;
}

void NoCertificate(qs_test::SigningEnvironment&) {}

// A class that no folder registers (the build tree registers the default one).
constexpr char kUnregistered[] = "{5D1C2B3A-0F4E-4A6B-8C7D-9E0F1A2B3CFF}";

// A registration of the sample component's module, by its full path, in a
// folder of its own with `mode`; `module` replaces the module when given.
void RegisterComponentIn(qs_test::SigningEnvironment& setup, unsigned mode, const std::string& module = {}) {
    const std::filesystem::path folder = setup.Folder() / "components";
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(qs_test::SampleComponentsDir())) {
        if (entry.path().extension() != ".component") continue;
        std::string text = qs_test::ReadFile(entry.path().string());
        const std::size_t line = text.find("module=");
        ASSERT_NE(line, std::string::npos) << text;
        const std::size_t end = text.find('\n', line);
        std::filesystem::path named = text.substr(line + 7, end == std::string::npos ? end : end - line - 7);
        if (named.is_relative()) named = (entry.path().parent_path() / named).lexically_normal();
        text.replace(line, end == std::string::npos ? end : end - line, "module=" + (module.empty() ? named.string() : module));
        qs_test::WriteTextFile((folder / entry.path().filename()).string(), text);
    }
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    setup.SetEnv("QUILLSTROKE_COMPONENTS", folder.c_str());
}

void OneCertificate(qs_test::SigningEnvironment& setup) {
    setup.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
}

constexpr char kImport[] = "To add your certificate file (.pem, .p12 or .pfx, with its private key), run "
                           "`quillstroke-store import FILE`.";

// Each failure's box and terminal words; the before and after of any change
// to them shows here.
INSTANTIATE_TEST_SUITE_P(
    Failures, SignOnADesktop,
    testing::Values(
        // The NSS database left at its default is not there, and the tokens are off: neither is named.
        DesktopFailure{"EmptyStore",
                       [](qs_test::SigningEnvironment& setup) {
                           setup.SetEnv("QUILLSTROKE_NSSDB", nullptr);
                           setup.SetEnv("HOME", (setup.Folder() / "home").c_str());
                       },
                       {},
                       {kImport, "\nThe certificate store (folder ", ") holds no certificate with its private key."},
                       {"holds no certificate with its private key"},
                       {"NSS database", "PKCS #11", ".pki"}},
        // An explicit folder that is not there is named; sources that are off are not.
        DesktopFailure{"StoreMissing",
                       [](qs_test::SigningEnvironment& setup) {
                           setup.SetEnv("QUILLSTROKE_STORE", (setup.Folder() / "none").c_str());
                       },
                       {},
                       {"The Certificate MY store could not be opened.\nNo certificate can be read: folder ",
                        "none: No such file or directory.\n", kImport},
                       {"could not be opened"},
                       {"NSS database", "PKCS #11"}},
        // Nothing set up: the default folder and NSS database are absent, not "tried".
        DesktopFailure{"NothingSetUp",
                       [](qs_test::SigningEnvironment& setup) {
                           setup.SetEnv("QUILLSTROKE_STORE", nullptr);
                           setup.SetEnv("QUILLSTROKE_NSSDB", nullptr);
                           setup.SetEnv("HOME", (setup.Folder() / "home").c_str());
                           setup.SetEnv("XDG_DATA_HOME", (setup.Folder() / "home" / "data").c_str());
                       },
                       {},
                       {"The Certificate MY store could not be opened.\nNo certificate can be read: no certificate "
                        "has been added yet (there is no folder ",
                        "/home/data/quillstroke/my), and no NSS database or token holds one.\n", kImport},
                       {},
                       {".pki", "cannot"}},
        DesktopFailure{"KeyReadableByOthers",
                       [](qs_test::SigningEnvironment& setup) {
                           OneCertificate(setup);
                           ASSERT_EQ(::chmod(setup.Store().EntryPath("a.pem").c_str(), 0644), 0);
                       },
                       {},
                       {"Passed over: a.pem: skipped: holds a private key but its permissions 0644 let group or "
                        "others read it; run chmod 600 on it.\nSo the certificate store (folder ",
                        ") holds no certificate with its private key that can sign."},
                       {"run chmod 600 on it"}},
        DesktopFailure{"ComponentMissing",
                       [](qs_test::SigningEnvironment& setup) {
                           OneCertificate(setup);
                           setup.SetEnv("QUILLSTROKE_COMPONENT_CLSID", kUnregistered);
                       },
                       {},
                       {"The signing component cannot be started: it is not registered", "Install Quillstroke again."},
                       {"it is not registered"}},
        // The folder is at fault, not the files in it: the folder is named, its fix first.
        DesktopFailure{"ComponentFolderOpenToOthers",
                       [](qs_test::SigningEnvironment& setup) {
                           OneCertificate(setup);
                           RegisterComponentIn(setup, 0777);
                       },
                       {},
                       {"Run chmod go-w ", "/components, or keep the file in a folder that only you can change, then "
                        "sign again.\nThe signing component was not started: the registration cannot be used: the "
                        "folder ", "/components on the way to ", " can be changed by other users (mode 0777). Nothing "
                        "was signed."},
                       {"/components on the way to"},
                       {"Make the registration file and the module yours"}},
        DesktopFailure{"ComponentModuleMissing",
                       [](qs_test::SigningEnvironment& setup) {
                           OneCertificate(setup);
                           RegisterComponentIn(setup, 0700, "/nonexistent/libsample.so");
                       },
                       {},
                       {"The signing component cannot be started: the module /nonexistent/libsample.so that ",
                        ".component names does not exist. Nothing was signed.\nInstall Quillstroke again, or correct "
                        "the module= line of "},
                       {"/nonexistent/libsample.so"}},
        DesktopFailure{"NamedCertificateMissing", OneCertificate,
                       {"--cert", std::string(40, 'B')},
                       {"The certificate chosen with --cert (QUILLSTROKE_SIGNER_CERT), " + std::string(40, 'B') +
                        ", is not in the certificate store (folder ",
                        "`quillstroke-store list` shows the thumbprints there."},
                       {std::string(40, 'B')}}),
    [](const testing::TestParamInfo<DesktopFailure>& info) { return std::string(info.param.name); });

// The token is there, but the URI's space is not escaped: the box lists the
// tokens present and says how to write it, with no other advice.
TEST(SignOnADesktopToken, AUriWithASpaceListsTheTokensAndHowToWriteIt) {
    if (auto missing = qs_test::MissingTokenTools()) GTEST_SKIP() << "needs " << *missing;
    qs_test::SigningEnvironment setup;
    const qs_test::SoftHsm hsm;
    hsm.InitToken("My Card", "1234");
    hsm.AddCertificate("My Card", "1234", "01", "card key", qs_test::ValidCert(storetool::KeyKind::kEc));
    setup.SetEnv("QUILLSTROKE_STORE", "");
    const std::string uri = "pkcs11:token=My Card?module-path=" + qs_test::SoftHsm::ModulePath();
    setup.SetEnv("QUILLSTROKE_PKCS11", uri.c_str());
    StandInDesktop desktop;
    const ProgramRun run = SignTool({setup.WriteDocument("doc.txt", "text")});
    EXPECT_EQ(run.status, 1) << run.output;
    const std::vector<std::string> texts = MessageTexts(desktop.dialogs);
    ASSERT_EQ(texts.size(), 1u) << run.output;
    EXPECT_EQ(texts[0], "The Certificate MY store could not be opened.\nNo certificate can be read: PKCS #11 tokens " +
                            uri + ": no token matches " + uri + " (tokens present: “My Card”): a PKCS #11 URI writes "
                            "a space as %20, and unescaped spaces are dropped; write pkcs11:token=My%20Card?module-path=" +
                            qs_test::SoftHsm::ModulePath() + ".");
}

TEST(SignOnADesktopChoice, ACancelledChoiceEndsWithoutAnotherDialog) {
    qs_test::SigningEnvironment setup;
    setup.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    setup.WriteSampleConfig("always_choose=yes\n");  // one valid certificate alone is taken without a list
    StandInDesktop desktop;  // answers the list with Cancel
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
    StandInDesktop desktop;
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

// The real thing: quillstroke-sign with the real zenity on a private X
// display, xdotool playing the person. The stand-in records each dialog's
// arguments and passes it on to zenity, so the test sees a real window and
// the words in it.
struct RealFailure {
    const char* name;
    std::function<void(qs_test::SigningEnvironment&)> arrange;
    // The person's part in the certificate list: the row picked before OK
    // (-1: OK with no row picked), the refusal dismissed, then Cancel. None:
    // the failure comes before any list.
    std::optional<int> pick;
    std::string first_line;  // of the one message box, where a fixed text leads it
    std::vector<std::string> dialog_says;
    std::string terminal_says;
};
void PrintTo(const RealFailure& c, std::ostream* out) { *out << c.name; }

class SignOnARealDesktop : public testing::TestWithParam<RealFailure> {
protected:
    void SetUp() override {
        zenity_ = desktop::FindOnPath("zenity");
        if (!zenity_) GTEST_SKIP() << "needs zenity (Debian package zenity) for the dialogs";
        std::string reason;
        display_ = qs_test::VirtualDisplay::Start(reason);
        if (!display_) GTEST_SKIP() << reason;
    }

    std::optional<qs_test::VirtualDisplay::Window> List() const {
        return display_->WaitForWindow("Quillstroke", qs_test::kCertificateListWidth, true);
    }
    std::optional<qs_test::VirtualDisplay::Window> Message() const {
        return display_->WaitForWindow("Quillstroke", qs_test::kCertificateListWidth, false);
    }

    // Plays the person's part; false as soon as a dialog does not show.
    bool Play(const std::optional<int>& pick) const {
        if (pick) {
            const auto list = List();
            if (!list || !(*pick >= 0 ? qs_test::PickRowAndOk(*display_, *list, *pick)
                                      : qs_test::ClickOk(*display_, *list))) {
                return false;
            }
        }
        const auto box = Message();
        if (!box || !qs_test::Dismiss(*display_, *box)) return false;
        if (!pick) return true;
        const auto again = List();
        return again && qs_test::ClickCancel(*display_, *again);
    }

    std::optional<std::string> zenity_;
    std::unique_ptr<qs_test::VirtualDisplay> display_;
};

TEST_P(SignOnARealDesktop, OneDialogSaysWhatHappenedAndTheSigningEnds) {
    const RealFailure& c = GetParam();
    qs_test::SigningEnvironment setup;
    c.arrange(setup);
    setup.SetEnv("DISPLAY", display_->Name().c_str());
    qs_test::FakeDialogProgram dialogs(setup.Folder());
    dialogs.ShowWith(*zenity_);
    const std::string output = (setup.Folder() / "output.txt").string();
    qs_test::ChildProcess sign = qs_test::ChildProcess::Spawn(
        {qs_test::SignToolPath(), "--quiet", setup.WriteDocument("doc.txt", "text")}, {}, output);

    const bool played = Play(c.pick);
    if (!played) display_->Stop();  // ends every dialog, so the signing cannot wait for ever
    EXPECT_TRUE(played) << "a dialog did not show; the terminal said:\n" << qs_test::ReadFile(output);
    EXPECT_EQ(sign.WaitExit(std::chrono::seconds(30)), 1) << "the signing did not end";
    if (played) {
        EXPECT_TRUE(display_->WaitUntilGone("Quillstroke")) << "a dialog is left open";
    }

    const std::vector<std::string> texts = MessageTexts(dialogs);
    ASSERT_EQ(texts.size(), 1u) << "one failure, one message box";
    const std::string& text = texts[0];
    if (!c.first_line.empty()) {
        EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line) << text;
        EXPECT_NE(text.find('\n'), std::string::npos) << "no detail follows the fixed line";
    }
    for (const std::string& piece : c.dialog_says) {
        EXPECT_TRUE(Contains(text, piece)) << "missing \"" << piece << "\" in the dialog:\n" << text;
    }
    EXPECT_TRUE(Contains(qs_test::ReadFile(output), c.terminal_says)) << qs_test::ReadFile(output);
}

void ExpiredThenValid(qs_test::SigningEnvironment& setup) {
    setup.Store().AddCertificate("a.pem", qs_test::ExpiredCert(storetool::KeyKind::kEc));
    setup.Store().AddCertificate("b.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    setup.WriteSampleConfig("always_choose=yes\n");  // else the one valid certificate is taken without a list
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SignOnARealDesktop,
    testing::Values(
        RealFailure{"EmptyStore", NoCertificate, std::nullopt, "",
                    {"holds no certificate with its private key", "`quillstroke-store import FILE`"},
                    "holds no certificate with its private key"},
        RealFailure{"StoreMissing",
                    [](qs_test::SigningEnvironment& setup) {
                        setup.SetEnv("QUILLSTROKE_STORE", (setup.Folder() / "none").c_str());
                    },
                    std::nullopt, "The Certificate MY store could not be opened.",
                    {"none: No such file or directory", "`quillstroke-store import FILE`"},
                    // The terminal has the whole reason, its lines joined.
                    "could not be opened. No certificate can be read: folder "},
        RealFailure{"ComponentMissing",
                    [](qs_test::SigningEnvironment& setup) {
                        setup.SetEnv("QUILLSTROKE_COMPONENT_CLSID", kUnregistered);
                    },
                    std::nullopt, "",
                    {"The signing component cannot be started: it is not registered", "Install Quillstroke again."},
                    "cannot be created (0x80040154): it is not registered"},
        // A pick that cannot sign is refused with its reason; the person
        // then cancels, which needs no further word.
        RealFailure{"ExpiredCertificatePicked", ExpiredThenValid, 0, "",
                    {"has expired: its period ended", "Choose a certificate that is valid now"},
                    "The choice of a certificate was cancelled"},
        RealFailure{"OkWithNothingSelected",
                    [](qs_test::SigningEnvironment& setup) {
                        setup.Store().AddCertificate("a.pem", qs_test::ExpiredCert(storetool::KeyKind::kEc));
                    },
                    -1, "", {"No certificate was selected.", "Select the certificate to sign with"},
                    "The choice of a certificate was cancelled"}),
    [](const testing::TestParamInfo<RealFailure>& info) { return std::string(info.param.name); });

}  // namespace
