// quillstroke-sign from end to end: the program, the real broker, the sample
// component, a real store; signatures are checked with openssl.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/broker_launch.h"
#include "tests/support/sign_tool_run.h"
#include "tests/support/signing_environment.h"

namespace {

using qs_test::Contains;
using qs_test::ProgramRun;
using qs_test::ReadFile;
using qs_test::SignTool;

void NoCertificate(qs_test::SigningEnvironment&) {}
// An EC key: quick to make, and signs like any other.
void OneCertificate(qs_test::SigningEnvironment& setup) {
    setup.Store().AddCertificate("me.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
}

class SignToolTest : public testing::Test {
protected:
    bool SignatureVerifies(const std::string& document, const std::string& cert_entry) {
        const std::string der = ReadFile(document + ".p7s");
        std::string output;
        const bool ok = qs_test::VerifyWithOpenSsl({der.begin(), der.end()}, ReadFile(document),
                                                        setup_.Store().EntryPath(cert_entry), output);
        EXPECT_TRUE(ok) << output;
        return ok;
    }

    qs_test::SigningEnvironment setup_;
};

TEST_F(SignToolTest, SignsAFileAndSaysWhatItDoes) {
    setup_.Store().AddCertificate("me.pem");
    const std::string document = setup_.WriteDocument("contract.txt", "I agree.\n");
    const ProgramRun run = SignTool({document});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* step : {"Starting the broker", "Connecting...", "Running the signing operation...",
                             "valid now", "Signing 9 bytes of", "Wrote " }) {
        EXPECT_TRUE(Contains(run.output, step)) << "missing \"" << step << "\" in:\n" << run.output;
    }
    EXPECT_TRUE(SignatureVerifies(document, "me.pem"));
    // Nothing else is left beside the document.
    EXPECT_EQ(qs_test::DirectoryEntries(setup_.Folder().string()),
              (std::vector<std::string>{"contract.txt", "contract.txt.p7s", "pipes"}));
}

TEST_F(SignToolTest, QuietPrintsNothingAndOutputChoosesTheFile) {
    OneCertificate(setup_);
    const std::string document = setup_.WriteDocument("a.bin", std::string("\0\1\2", 3));
    const std::string output = (setup_.Folder() / "elsewhere.p7s").string();
    const ProgramRun run = SignTool({"--quiet", document, "--output=" + output});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(ReadFile(output).empty());
    EXPECT_FALSE(qs_test::PathExists(document + ".p7s"));
}

TEST_F(SignToolTest, AnExistingSignatureIsReplacedOnlyWithForce) {
    OneCertificate(setup_);
    const std::string document = setup_.WriteDocument("doc.txt", "text");
    setup_.WriteDocument("doc.txt.p7s", "old");

    ProgramRun run = SignTool({document});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.output, "already exists: pass --force")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Starting the broker")) << "checked only after starting:\n" << run.output;
    EXPECT_EQ(ReadFile(document + ".p7s"), "old");

    run = SignTool({"--force", document});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(SignatureVerifies(document, "me.pem"));
}

struct Failure {
    const char* name;
    std::function<void(qs_test::SigningEnvironment&)> arrange;
    std::vector<std::string> args;  // "DOC" at the start stands for the document's path
    int status;
    std::vector<std::string> says;
};
void PrintTo(const Failure& c, std::ostream* out) { *out << c.name; }

class SignToolFailures : public SignToolTest, public testing::WithParamInterface<Failure> {};

TEST_P(SignToolFailures, NameWhatWentWrongAndWhatToDo) {
    const Failure& c = GetParam();
    c.arrange(setup_);
    const std::string document = setup_.WriteDocument("doc.txt", "text");
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(arg.starts_with("DOC") ? document + arg.substr(3) : arg);
    const ProgramRun run = SignTool(args);
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& piece : c.says) {
        EXPECT_TRUE(Contains(run.output, piece)) << "missing \"" << piece << "\" in:\n" << run.output;
    }
    EXPECT_FALSE(qs_test::PathExists(document + ".p7s"));
}

INSTANTIATE_TEST_SUITE_P(
    SignTool, SignToolFailures,
    testing::Values(
        Failure{"EmptyStore", NoCertificate, {"DOC"}, 1,
                {"failed or was cancelled", "no certificate in the store", "`quillstroke-store create-test-cert`"}},
        Failure{"ExpiredCertificate",
                [](qs_test::SigningEnvironment& setup) {
                    setup.ChooseCertificate(setup.Store().AddCertificate("old.pem", qs_test::ExpiredCert(storetool::KeyKind::kEc)));
                },
                {"DOC"}, 1, {"is expired or not yet valid"}},
        Failure{"ComponentNotRegistered",
                [](qs_test::SigningEnvironment& setup) {
                    OneCertificate(setup);
                    // A class that no folder registers (the build tree registers the default one).
                    setup.SetEnv("QUILLSTROKE_COMPONENT_CLSID", "{5D1C2B3A-0F4E-4A6B-8C7D-9E0F1A2B3CFF}");
                },
                {"DOC"}, 1, {"the signing component is not registered", "QUILLSTROKE_COMPONENTS"}},
        Failure{"BrokerMissing", OneCertificate, {"--broker", "/nonexistent/quillstroke-broker", "DOC"}, 1,
                {"cannot start the broker program \"/nonexistent/quillstroke-broker\": No such file or directory",
                 "--broker PATH"}},
        Failure{"DocumentMissing", OneCertificate, {"DOC.missing"}, 1, {"cannot read", "No such file"}},
        Failure{"OutputIsTheDocument", OneCertificate, {"DOC", "--output", "DOC", "--force"}, 1,
                {"would replace the file being signed"}},
        Failure{"NoFile", OneCertificate, {"--quiet"}, 2, {"no file given", "--help"}},
        Failure{"UnknownOption", OneCertificate, {"--fast", "DOC"}, 2, {"unknown option --fast"}},
        Failure{"TwoFiles", OneCertificate, {"DOC", "DOC"}, 2, {"sign one file at a time"}},
        Failure{"PdfAndAnotherFile", OneCertificate, {"--pdf", "DOC", "DOC"}, 2, {"sign one file at a time"}},
        Failure{"VisibleWithoutPdf", OneCertificate, {"--visible", "DOC"}, 2, {"--visible needs --pdf"}}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST_F(SignToolTest, HelpAndVersion) {
    ProgramRun run = SignTool({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Contains(run.output, "Usage: quillstroke-sign [OPTIONS] FILE")) << run.output;
    run = SignTool({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Contains(run.output, "quillstroke-sign ")) << run.output;
}

}  // namespace
