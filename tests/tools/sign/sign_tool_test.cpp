// quillstroke-sign from end to end: the program, the real broker, the sample
// component, a real store; signatures are checked with openssl.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <quillstroke/broker_client.h>

#include "tests/support/broker_launch.h"
#include "tests/support/sign_tool_run.h"
#include "tests/support/signing_environment.h"

namespace {

using qs_test::Contains;
using qs_test::ProgramRun;
using qs_test::ReadFile;
using qs_test::SignTool;

// Arranges nothing: the EmptyStore row relies on a new SigningEnvironment starting with no
// certificate in its store.
void NoCertificate(qs_test::SigningEnvironment&) {}
// An EC key: quick to make, and signs like any other.
void OneCertificate(qs_test::SigningEnvironment& setup) {
    // The entry name matters beyond this line: callers pass "me.pem" to SignatureVerifies to find
    // the signer's certificate, and the KeyReadableByOthers row changes the mode of that same
    // entry.
    setup.Store().AddCertificate("me.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
}

// gtest builds a new fixture object for each test, so each has its own environment and store, and
// nothing arranged in one test carries over through setup_ to the next.
class SignToolTest : public testing::Test {
protected:
    // Looks for the signature at the default name, the document's path plus ".p7s", so it does not
    // fit a run that used --output. `cert_entry` is the name given to AddCertificate, not a path.
    bool SignatureVerifies(const std::string& document, const std::string& cert_entry) {
        const std::string der = ReadFile(document + ".p7s");
        std::string output;
        // The signature and the document's bytes are read from disk after the run and handed over
        // separately, with the store's own entry as the certificate to check against.
        const bool ok = qs_test::VerifyWithOpenSsl({der.begin(), der.end()}, ReadFile(document),
                                                        setup_.Store().EntryPath(cert_entry), output);
        // The check is made here as well as by the caller because openssl's output is known only
        // in this method; the returned value lets the caller's line show up in the failure too.
        EXPECT_TRUE(ok) << output;
        return ok;
    }

    qs_test::SigningEnvironment setup_;
};

TEST_F(SignToolTest, SignsAFileAndSaysWhatItDoes) {
    // Takes AddCertificate's default certificate, where the other tests in this fixture ask for an
    // EC one.
    setup_.Store().AddCertificate("me.pem");
    const std::string document = setup_.WriteDocument("contract.txt", "I agree.\n");
    const ProgramRun run = SignTool({document});
    // ASSERT rather than EXPECT: after a failed run there is no signature to examine, and the
    // later checks would only bury the output that explains it.
    ASSERT_EQ(run.status, 0) << run.output;
    // Each piece is searched for in the whole output on its own, so this proves that the steps are
    // reported, not their order.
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
    // The explicit length 3 is needed: without it the string would end at the leading zero byte
    // and the document would be empty. An empty document draws a warning even with --quiet, which
    // would break the check for no output.
    const std::string document = setup_.WriteDocument("a.bin", std::string("\0\1\2", 3));
    const std::string output = (setup_.Folder() / "elsewhere.p7s").string();
    // Also covers an option placed after the file and the `--output=PATH` spelling; the rows of
    // the failure table use the two-word form.
    const ProgramRun run = SignTool({"--quiet", document, "--output=" + output});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(ReadFile(output).empty());
    // --output replaces the default name rather than adding a second copy.
    EXPECT_FALSE(qs_test::PathExists(document + ".p7s"));
}

TEST_F(SignToolTest, AnExistingSignatureIsReplacedOnlyWithForce) {
    OneCertificate(setup_);
    const std::string document = setup_.WriteDocument("doc.txt", "text");
    // Plain text, not a signature, so its content shows whether the file was touched, and a later
    // successful verification can only come from a replaced file.
    setup_.WriteDocument("doc.txt.p7s", "old");

    ProgramRun run = SignTool({document});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.output, "already exists: pass --force")) << run.output;
    // The run must not be --quiet: the progress line is what reveals that the broker was started,
    // and with --quiet its absence would prove nothing.
    EXPECT_FALSE(Contains(run.output, "Starting the broker")) << "checked only after starting:\n" << run.output;
    EXPECT_EQ(ReadFile(document + ".p7s"), "old");

    run = SignTool({"--force", document});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(SignatureVerifies(document, "me.pem"));
}

// One row of the table below: how to set the scene, what to run, and what the output must and must
// not contain.
struct Failure {
    const char* name;
    std::function<void(qs_test::SigningEnvironment&)> arrange;
    std::vector<std::string> args;  // "DOC" at the start stands for the document's path
    // In the rows below, 2 goes with a mistake in the options or a missing file argument, and 1
    // with a failure found elsewhere. A time-stamp URL of the wrong scheme shows the difference: 2
    // when given with --timestamp, 1 when it comes from QUILLSTROKE_TIMESTAMP_URL.
    int status;
    std::vector<std::string> says;
    std::vector<std::string> never_says = {};  // causes that were not checked must not be guessed
};
// gtest finds this by argument-dependent lookup when it prints a parameter; without it a row would
// appear in messages as raw bytes.
void PrintTo(const Failure& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one SignToolTest already has.
class SignToolFailures : public SignToolTest, public testing::WithParamInterface<Failure> {};

TEST_P(SignToolFailures, NameWhatWentWrongAndWhatToDo) {
    const Failure& c = GetParam();
    // Has to come before SignTool, since the program must find the store and the settings already
    // in place when it starts.
    c.arrange(setup_);
    const std::string document = setup_.WriteDocument("doc.txt", "text");
    std::vector<std::string> args;
    // Only the first three letters are replaced and the rest is kept: "DOC.d/x.p7s" becomes
    // ".../doc.txt.d/x.p7s", a folder that does not exist, and "DOC.missing" a file that does not.
    // An argument such as "--output=DOC" would not be replaced, because DOC must come first; such
    // rows give the path as a separate argument.
    for (const std::string& arg : c.args) args.push_back(arg.starts_with("DOC") ? document + arg.substr(3) : arg);
    const ProgramRun run = SignTool(args);
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& piece : c.says) {
        EXPECT_TRUE(Contains(run.output, piece)) << "missing \"" << piece << "\" in:\n" << run.output;
    }
    for (const std::string& piece : c.never_says) {
        EXPECT_FALSE(Contains(run.output, piece)) << "guessed \"" << piece << "\" in:\n" << run.output;
    }
    // Holds for every row, so a row whose run succeeds in writing the default signature does not
    // belong in this table.
    EXPECT_FALSE(qs_test::PathExists(document + ".p7s"));
}

// The causes a tool that guesses would name without having checked them.
const std::vector<std::string> kGuesses = {"QUILLSTROKE_SIGNER_CERT", "messages above", "may have been cancelled"};

// The lambda at the end turns each row's name into the last part of the test name, as in
// SignTool/SignToolFailures.NameWhatWentWrongAndWhatToDo/EmptyStore. Names must therefore be
// unique and made of letters and digits, with no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    SignTool, SignToolFailures,
    testing::Values(
        Failure{"EmptyStore", NoCertificate, {"DOC"}, 1,
                {"failed or was cancelled", "signing component: StartSign failed (0x80092004)",
                 "holds no certificate with its private key"},
                kGuesses},
        Failure{"KeyReadableByOthers",
                [](qs_test::SigningEnvironment& setup) {
                    OneCertificate(setup);
                    // The mode is changed after the entry has been written, and 0644 reappears in
                    // the expected message. ASSERT_EQ leaves only this lambda: a failed chmod
                    // marks the test as failed, but the run still follows.
                    ASSERT_EQ(::chmod(setup.Store().EntryPath("me.pem").c_str(), 0644), 0);
                },
                {"DOC"}, 1,
                {"holds no certificate with its private key", "Passed over: me.pem: skipped: holds a private key",
                 "0644 let group or others read it", "chmod 600"},
                kGuesses},
        Failure{"ExpiredCertificate",
                [](qs_test::SigningEnvironment& setup) {
                    // AddCertificate returns the thumbprint, which makes this expired certificate
                    // the chosen one. The message is then about that certificate, unlike
                    // NoneValidNow, where the same kind of certificate is merely present.
                    setup.ChooseCertificate(setup.Store().AddCertificate("old.pem", qs_test::ExpiredCert(storetool::KeyKind::kEc)));
                },
                {"DOC"}, 1, {"has expired: its period ended 20", "old.pem", "--cert THUMBPRINT"}},
        Failure{"NamedCertificateNotInTheStore", OneCertificate, {"--cert", std::string(40, 'A'), "DOC"}, 1,
                {"The certificate chosen with --cert (QUILLSTROKE_SIGNER_CERT), " + std::string(40, 'A') +
                 ", is not in the certificate store (folder ", "`quillstroke-store list` shows the thumbprints"}},
        // Without a display the first valid one is taken; with none, each is named with its date.
        Failure{"NoneValidNow",
                [](qs_test::SigningEnvironment& setup) {
                    // The expected "expired 20" stops after the first digits of the date, so the
                    // row does not depend on the exact day the fixture certificate ended.
                    setup.Store().AddCertificate("old.pem", qs_test::ExpiredCert(storetool::KeyKind::kEc));
                },
                {"DOC"}, 1,
                {"No certificate is valid now:", "): expired 20", "`quillstroke-sign --cert THUMBPRINT` then signs"},
                kGuesses},
        Failure{"ComponentNotRegistered",
                [](qs_test::SigningEnvironment& setup) {
                    // With a usable certificate in the store, the unregistered class is the one
                    // fault left for the message to name.
                    OneCertificate(setup);
                    // A class that no folder registers (the build tree registers the default one).
                    setup.SetEnv("QUILLSTROKE_COMPONENT_CLSID", "{5D1C2B3A-0F4E-4A6B-8C7D-9E0F1A2B3CFF}");
                },
                {"DOC"}, 1, {"The signing component cannot be started: it is not registered: ", "Install Quillstroke again."},
                kGuesses},
        Failure{"BrokerTraceSetByTheUser",
                [](qs_test::SigningEnvironment& setup) {
                    // The store is as empty as in EmptyStore, but with QUILLSTROKE_TRACE already
                    // pointing to a file different words are expected, and still none of the
                    // guesses.
                    setup.SetEnv("QUILLSTROKE_TRACE", (setup.Folder() / "trace.log").c_str());
                },
                {"DOC"}, 1, {"There is no certificate with its private key in the store"}, kGuesses},
        // The same, when the one certificate there is expired: this program's own words name it.
        Failure{"OnlyCertificateExpiredTraceSetByTheUser",
                [](qs_test::SigningEnvironment& setup) {
                    setup.Store().AddCertificate("old.pem", qs_test::ExpiredCert(storetool::KeyKind::kEc));
                    setup.SetEnv("QUILLSTROKE_TRACE", (setup.Folder() / "trace.log").c_str());
                },
                {"DOC"}, 1, {"The only certificate in the store ", " is not valid now:", "): expired 20"}, kGuesses},
        Failure{"OutputFolderMissing", OneCertificate, {"DOC", "--output", "DOC.d/x.p7s"}, 1,
                {"the folder ", ".d does not exist"}, {"Starting the broker"}},
        Failure{"BadThumbprint", OneCertificate, {"--cert", "12AB", "DOC"}, 2, {"--cert needs a SHA-1 thumbprint"}},
        Failure{"BrokerMissing", OneCertificate, {"--broker", "/nonexistent/quillstroke-broker", "DOC"}, 1,
                {"cannot start the broker program \"/nonexistent/quillstroke-broker\": No such file or directory",
                 "--broker PATH"}},
        Failure{"DocumentMissing", OneCertificate, {"DOC.missing"}, 1, {"cannot read", "No such file"}},
        Failure{"OutputIsTheDocument", OneCertificate, {"DOC", "--output", "DOC", "--force"}, 1,
                {"would replace the file being signed"}},
        Failure{"NoFile", OneCertificate, {"--quiet"}, 2, {"no file given", "--help"}},
        Failure{"UnknownOption", OneCertificate, {"--fast", "DOC"}, 2, {"unknown option --fast\n"}},
        Failure{"MistypedOption", OneCertificate, {"--ouput", "x.p7s", "DOC"}, 2,
                {"unknown option --ouput (did you mean --output?)"}},
        Failure{"PdfOutputFolderMissing", OneCertificate, {"--pdf", "DOC", "--output", "DOC.d/x.pdf"}, 1,
                {"cannot write the signed PDF to ", ".d does not exist"}, {"Starting the broker"}},
        Failure{"SameFileTwice", OneCertificate, {"DOC", "DOC"}, 1, {"is named twice: sign each file once"}},
        Failure{"SamePdfTwice", OneCertificate, {"--pdf", "DOC", "DOC"}, 1, {"is named twice"}},
        Failure{"VisibleWithoutPdf", OneCertificate, {"--visible", "DOC"}, 2, {"--visible needs --pdf"}},
        Failure{"ReasonWithoutPdf", OneCertificate, {"--reason", "Approved", "DOC"}, 2, {"--reason needs --pdf"}},
        Failure{"FieldWithoutPdf", OneCertificate, {"DOC", "--field=Approval"}, 2, {"--field needs --pdf"}},
        Failure{"UnknownProfile", OneCertificate, {"--pdf", "DOC", "--profile", "pdfa"}, 2,
                {"--profile is pades or legacy, not \"pdfa\""}},
        Failure{"ReasonNotUtf8", OneCertificate, {"--pdf", "DOC", "--reason", "caf\xE9"}, 2,
                {"--reason needs UTF-8 text"}},
        Failure{"TimestampNotHttp", OneCertificate, {"--timestamp", "file:///etc/hosts", "DOC"}, 2,
                {"--timestamp needs the http:// or https:// URL of a time-stamp authority"}},
        Failure{"TimestampAndNoTimestamp", OneCertificate,
                {"--timestamp", "http://127.0.0.1:1/", "--no-timestamp", "DOC"}, 2, {"contradict each other"}},
        Failure{"DefaultAuthorityNotHttp",
                [](qs_test::SigningEnvironment& setup) {
                    OneCertificate(setup);
                    // No --timestamp is passed, so the value can only come from the environment.
                    // The message has to name the variable, and the fault must be found before the
                    // broker starts.
                    setup.SetEnv("QUILLSTROKE_TIMESTAMP_URL", "ldap://tsa.example");
                },
                {"DOC"}, 1, {"QUILLSTROKE_TIMESTAMP_URL is \"ldap://tsa.example\"", "--no-timestamp"},
                {"Starting the broker"}}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST_F(SignToolTest, SizesAtTheLimitAreExact) {
    OneCertificate(setup_);
    const std::string document = setup_.WriteDocument("big.bin", "");
    // truncate needs an existing file, hence the empty document first. It extends the file to one
    // byte past the limit, 33554400 + 1 = 33554401, without the test having to write 32 MiB of
    // data.
    ASSERT_EQ(::truncate(document.c_str(), static_cast<off_t>(quillstroke::kMaxSignCertBytes) + 1), 0);
    const ProgramRun run = SignTool({document});
    EXPECT_EQ(run.status, 1);
    // Both sizes round to 32.0 MiB, so only the exact byte counts tell them apart. The numbers are
    // written out, so a change of kMaxSignCertBytes has to be made here too.
    EXPECT_TRUE(Contains(run.output, "it holds 33554401 bytes (32.0 MiB), and the broker signs at most 33554400 "
                                     "bytes (32.0 MiB)"))
        << run.output;
}

TEST_F(SignToolTest, AnEmptyFileIsSignedWithAWarning) {
    OneCertificate(setup_);
    const std::string document = setup_.WriteDocument("empty.txt", "");
    const ProgramRun run = SignTool({"--quiet", document});
    ASSERT_EQ(run.status, 0) << run.output;
    // Compared as a whole: --quiet silences the progress lines but not this warning, and nothing
    // else may be printed with it.
    EXPECT_EQ(run.output, "quillstroke-sign: warning: " + document +
                              " is empty; its signature vouches for no content at all.\n");
    EXPECT_TRUE(SignatureVerifies(document, "me.pem"));
}

TEST_F(SignToolTest, TraceShowsTheBrokersSteps) {
    OneCertificate(setup_);
    // --quiet and --trace together: the broker's steps must appear even though the tool's own
    // progress is silenced.
    const ProgramRun run = SignTool({"--quiet", "--trace", setup_.WriteDocument("a.txt", "a")});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "Before SignDummyCert")) << run.output;
}

TEST_F(SignToolTest, TheReportUsesPlainWords) {
    OneCertificate(setup_);
    // Two parts are switched off so that the report has to join them in one phrase, "not a logo
    // and labels"; the check below makes sure that the raw setting does not show through as "logo
    // 0".
    setup_.WriteSampleConfig("logo=0\nlabels=0\n");
    const ProgramRun run = SignTool({setup_.WriteDocument("a.txt", "a")});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "appearance        shows the date, the location and the name; not a logo and "
                                     "labels"))
        << run.output;
    EXPECT_FALSE(Contains(run.output, "logo 0")) << run.output;
}

TEST_F(SignToolTest, HelpAndVersion) {
    // No certificate is added in this test, so --help and --version must succeed without one.
    ProgramRun run = SignTool({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Contains(run.output, "Usage: quillstroke-sign [OPTIONS] FILE")) << run.output;
    for (const char* source : {"$QUILLSTROKE_STORE", "$QUILLSTROKE_NSSDB", "$QUILLSTROKE_PKCS11", "--trace"})
        EXPECT_TRUE(Contains(run.output, source)) << "the help names " << source;
    run = SignTool({"--version"});
    EXPECT_EQ(run.status, 0);
    // The trailing space asks for something after the program's name without fixing the version,
    // so a new release does not break the test.
    EXPECT_TRUE(Contains(run.output, "quillstroke-sign ")) << run.output;
}

}  // namespace
