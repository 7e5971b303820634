// quillstroke-sign over several files with a key on a SoftHSM2 token and in
// an NSS database: the PIN or password is asked once for the whole run (the
// broker keeps the login, not the PIN), a key that the token marks
// always-authenticate asks for every signature and says why, and a wrong PIN
// stops the run. The PIN dialog (zenity's hidden-text entry) is a stand-in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/broker_launch.h"
#include "tests/support/fake_dialog_program.h"
#include "tests/support/sign_tool_run.h"
#include "tests/support/signing_environment.h"
#include "tests/support/token_fixtures.h"
#include "tests/tools/sign/watched_run.h"

namespace {

using qs_test::Contains;
using qs_test::ProgramRun;
using qs_test::ReadFile;

constexpr char kPin[] = "4711-test-pin";

// The PIN (or password) dialogs shown so far: zenity's hidden-text entries.
struct PinDialog {
    std::string title;
    std::string text;  // the body above the entry
};

std::vector<PinDialog> PinDialogs(const qs_test::FakeDialogProgram& dialogs) {
    std::vector<PinDialog> shown;
    for (const std::vector<std::string>& call : dialogs.Calls()) {
        if (call.empty() || call[0] != "--entry") continue;
        PinDialog dialog;
        for (const std::string& arg : call) {
            if (arg.starts_with("--title=")) dialog.title = arg.substr(8);
            if (arg.starts_with("--text=")) dialog.text = arg.substr(7);
        }
        shown.push_back(std::move(dialog));
    }
    return shown;
}

class SignTokenBatchTest : public testing::Test {
protected:
    void SetUp() override {
        if (auto missing = qs_test::MissingTokenTools()) GTEST_SKIP() << "needs " << *missing;
        hsm_.emplace();
        hsm_->InitToken("Signing Card", kPin);
        setup_.SetEnv("QUILLSTROKE_STORE", "");
        setup_.SetEnv("QUILLSTROKE_NSSDB", "");
        const std::string uri =
            "pkcs11:token=Signing%20Card?module-path=" + qs_test::SoftHsm::ModulePath();
        setup_.SetEnv("QUILLSTROKE_PKCS11", uri.c_str());
    }

    std::vector<std::string> FiveDocuments() {
        std::vector<std::string> files;
        for (int i = 1; i <= 5; ++i) files.push_back(setup_.WriteDocument("doc" + std::to_string(i) + ".txt", "text " + std::to_string(i)));
        return files;
    }

    // Signs the five documents with `thumbprint` on a desktop whose PIN dialog answers `typed`.
    ProgramRun SignAll(const std::vector<std::string>& files, const std::string& thumbprint) {
        std::vector<std::string> args = {"--quiet", "--cert", thumbprint};
        args.insert(args.end(), files.begin(), files.end());
        return qs_test::SignTool(args);
    }

    void ExpectVerifies(const std::string& file, const std::string& cert_path) {
        const std::string der = ReadFile(file + ".p7s");
        std::string output;
        EXPECT_TRUE(qs_test::VerifyWithOpenSsl({der.begin(), der.end()}, ReadFile(file), cert_path, output))
            << file << ": " << output;
    }

    qs_test::SigningEnvironment setup_;
    std::optional<qs_test::SoftHsm> hsm_;
    qs_test::EnvOverride display_{"DISPLAY", ":99"};
    qs_test::EnvOverride wayland_{"WAYLAND_DISPLAY", nullptr};
    qs_test::TempFolder dialog_folder_;
    qs_test::FakeDialogProgram dialogs_{dialog_folder_.Path()};
};

TEST_F(SignTokenBatchTest, AnOrdinaryKeyAsksForThePinOnceForAllFiles) {
    const auto placed = hsm_->AddCertificate("Signing Card", kPin, "01", "ordinary", qs_test::ValidCert(storetool::KeyKind::kEc));
    dialogs_.AnswerEach("--entry", std::string(kPin) + "\n");
    const std::vector<std::string> files = FiveDocuments();
    const ProgramRun run = SignAll(files, placed.thumbprint);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(PinDialogs(dialogs_).size(), 1u) << run.output;
    for (const std::string& file : files) ExpectVerifies(file, placed.cert_path);
}

TEST_F(SignTokenBatchTest, AnAlwaysAuthenticateKeyAsksAtEverySignatureAndSaysWhy) {
    const auto placed = hsm_->AddCertificate("Signing Card", kPin, "03", "qualified",
                                             qs_test::ValidCert(storetool::KeyKind::kEc), true);
    dialogs_.AnswerEach("--entry", std::string(kPin) + "\n");
    const std::vector<std::string> files = FiveDocuments();
    const ProgramRun run = SignAll(files, placed.thumbprint);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<PinDialog> asked = PinDialogs(dialogs_);
    ASSERT_EQ(asked.size(), 5u) << run.output;
    EXPECT_FALSE(Contains(asked[0].title, "again")) << asked[0].title;
    EXPECT_EQ(asked[0].text, "Type the PIN of the token “Signing Card” to sign.");
    // Why it asks again is in the body as well: a desktop without title bars
    // shows no title.
    for (std::size_t i = 1; i < asked.size(); ++i) {
        EXPECT_TRUE(Contains(asked[i].title, "the key “qualified” asks for the PIN again for every signature"))
            << asked[i].title;
        EXPECT_EQ(asked[i].text, "Type the PIN of the token “Signing Card” to sign.\nThe key “qualified” asks for "
                                 "the PIN again for every signature.");
    }
    for (const std::string& file : files) ExpectVerifies(file, placed.cert_path);
}

TEST_F(SignTokenBatchTest, AWrongPinStopsTheRunWithoutAnotherTry) {
    const auto placed = hsm_->AddCertificate("Signing Card", kPin, "01", "ordinary", qs_test::ValidCert(storetool::KeyKind::kEc));
    dialogs_.AnswerEach("--entry", "9999-wrong\n");
    const std::vector<std::string> files = FiveDocuments();
    const ProgramRun run = SignAll(files, placed.thumbprint);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(PinDialogs(dialogs_).size(), 1u) << run.output;
    EXPECT_TRUE(Contains(run.output, "Stopped after 0 of 5 files; 0 signed.")) << run.output;
    EXPECT_TRUE(Contains(run.output, "0 signed, 5 not signed")) << run.output;
    for (const std::string& file : files) EXPECT_FALSE(qs_test::PathExists(file + ".p7s"));
}

// The token taken away while the run goes on: the run stops, naming the
// token or its removal, and says how many files were signed before.
// (SoftHSM2 removes a token's files one by one, so the broker may meet it
// half-removed and say that its key is gone rather than the token.)
TEST_F(SignTokenBatchTest, ATokenRemovedMidRunStopsItWithTheCountSigned) {
    const auto placed = hsm_->AddCertificate("Signing Card", kPin, "01", "ordinary", qs_test::ValidCert(storetool::KeyKind::kEc));
    dialogs_.AnswerEach("--entry", std::string(kPin) + "\n");
    std::vector<std::string> argv = {qs_test::SignToolPath(), "--cert", placed.thumbprint};
    for (int i = 0; i < 200; ++i) argv.push_back(setup_.WriteDocument("m" + std::to_string(i) + ".txt", "doc " + std::to_string(i)));
    const std::string errors = (setup_.Folder() / "errors.txt").string();
    qs_test::WatchedRun tool(argv, errors);
    ASSERT_TRUE(tool.ReadUntil("[1/200] signed")) << "the tool ended first:\n" << tool.Seen() << ReadFile(errors);
    hsm_->DeleteToken("Signing Card");
    const std::optional<int> status = tool.Finish(std::chrono::seconds(120));
    const std::string said = ReadFile(errors);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1) << said;
    int written = 0;
    for (std::size_t i = 3; i < argv.size(); ++i) written += qs_test::PathExists(argv[i] + ".p7s") ? 1 : 0;
    EXPECT_LT(written, 200) << said;
    EXPECT_TRUE(Contains(said, "Signing Card") || Contains(said, "has been removed")) << said;
    EXPECT_TRUE(Contains(said, "; " + std::to_string(written) + " signed.")) << said;
    EXPECT_TRUE(Contains(said, std::to_string(written) + " signed, " + std::to_string(200 - written) + " not signed"))
        << said;
}

TEST(SignNssBatchTest, TheDatabasePasswordIsAskedOnceForAllFiles) {
    if (auto missing = qs_test::MissingNssTools()) GTEST_SKIP() << "needs " << *missing;
    qs_test::SigningEnvironment setup;
    const qs_test::NssDb database("db-password");
    const auto placed = database.Import("signer", qs_test::ValidCert(storetool::KeyKind::kEc));
    // The broker keeps a database open (and logged in) between requests only
    // once its files have stood unchanged for two seconds; a database changed
    // just now is opened anew for each, as a changed one must be.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    setup.SetEnv("QUILLSTROKE_STORE", "");
    setup.SetEnv("QUILLSTROKE_PKCS11", "");
    setup.SetEnv("QUILLSTROKE_NSSDB", database.Path().c_str());
    const qs_test::EnvOverride display{"DISPLAY", ":99"};
    const qs_test::EnvOverride wayland{"WAYLAND_DISPLAY", nullptr};
    const qs_test::TempFolder folder;
    const qs_test::FakeDialogProgram dialogs{folder.Path()};
    dialogs.AnswerEach("--entry", "db-password\n");
    std::vector<std::string> args = {"--quiet", "--cert", placed.thumbprint};
    for (int i = 1; i <= 4; ++i) args.push_back(setup.WriteDocument("n" + std::to_string(i) + ".txt", "nss " + std::to_string(i)));
    const ProgramRun run = qs_test::SignTool(args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(PinDialogs(dialogs).size(), 1u) << run.output;
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string der = ReadFile(args[i] + ".p7s");
        std::string output;
        EXPECT_TRUE(qs_test::VerifyWithOpenSsl({der.begin(), der.end()}, ReadFile(args[i]), placed.cert_path, output))
            << output;
    }
}

}  // namespace
