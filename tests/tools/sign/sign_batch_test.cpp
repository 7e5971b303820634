// quillstroke-sign over several files: one broker and one choice of
// certificate for all of them, a bad file passed over, outputs checked before
// the first signature, Ctrl-C obeyed between files. Plain signatures are
// checked with openssl, signed PDFs with pdfsig.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/helper_programs.h"
#include "tests/support/broker_launch.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/sign_tool_run.h"
#include "tests/support/signing_environment.h"
#include "tools/sign/progress.h"
#include "tests/tools/sign/watched_run.h"

namespace {

using qs_test::Contains;
using qs_test::Occurrences;
using qs_test::ProgramRun;
using qs_test::ReadFile;
using qs_test::SignTool;

// Runs the signing tool over lists of documents and judges it by its exit status, its printed text
// and the files left in the folder. Each fixture test starts with one EC certificate in the store,
// writes its inputs, runs the tool, and where signatures are expected has openssl check them
// against that same certificate. The interrupt test instead drives the tool while it is still
// running. The last test needs neither fixture nor tool: it calls the progress printer directly
// and inspects what it wrote to two string streams.
class SignBatchTest : public testing::Test {
protected:
    void SetUp() override { setup_.Store().AddCertificate("me.pem", qs_test::ValidCert(storetool::KeyKind::kEc)); }

    // Writes NAME with CONTENT for each pair; their paths.
    std::vector<std::string> Documents(const std::vector<std::pair<std::string, std::string>>& files) {
        // Paths come back in the order of the pairs, so tests can pick a document by its index.
        std::vector<std::string> paths;
        for (const auto& [name, content] : files) paths.push_back(setup_.WriteDocument(name, content));
        return paths;
    }

    // Checks a detached signature: the document's bytes are passed beside the signature, not taken
    // out of it. A failed ASSERT here leaves only this helper, so the calling test goes on with
    // its next file.
    void ExpectVerifies(const std::string& document, const std::string& signature) {
        const std::string der = ReadFile(signature);
        ASSERT_FALSE(der.empty()) << "no signature at " << signature;
        std::string output;
        EXPECT_TRUE(qs_test::VerifyWithOpenSsl({der.begin(), der.end()}, ReadFile(document),
                                               setup_.Store().EntryPath("me.pem"), output))
            << document << ": " << output;
    }

    // googletest builds a new fixture object for each test, so certificates and documents added by
    // one test do not reach the next.
    qs_test::SigningEnvironment setup_;
};

TEST_F(SignBatchTest, SignsEveryFileWithOneBrokerAndPassesOverABadOne) {
    // The explicit length 2 keeps the zero byte; built from the bare literal, the string would
    // stop there and b.bin would be empty.
    std::vector<std::string> files = Documents({{"a.txt", "first\n"}, {"b.bin", std::string("\0\1", 2)}});
    const std::string missing = (setup_.Folder() / "missing.txt").string();
    // The order becomes a.txt, missing.txt, b.bin, c.txt. With the unreadable file second, the run
    // has to carry on past it twice, and the good files are at 0, 2 and 3.
    files.insert(files.begin() + 1, missing);
    files.push_back(setup_.WriteDocument("c.txt", "third\n"));

    const ProgramRun run = SignTool(files);
    // One failed file makes the status 1, even though the other three are signed.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(Occurrences(run.output, "Starting the broker"), 1) << run.output;
    EXPECT_EQ(Occurrences(run.output, "Running the signing operation"), 1) << run.output;
    // One line per file when the output is no terminal, then the summary.
    EXPECT_TRUE(Contains(run.output, "[1/4] signed " + files[0] + " -> " + files[0] + ".p7s")) << run.output;
    EXPECT_TRUE(Contains(run.output, "not signed: cannot read " + missing + ": No such file")) << run.output;
    // The counter includes failed files: c.txt is the third signature but the fourth file.
    EXPECT_TRUE(Contains(run.output, "[4/4] signed " + files[3])) << run.output;
    EXPECT_TRUE(Contains(run.output, "3 signed, 1 failed: " + missing)) << run.output;
    for (const std::size_t i : {0u, 2u, 3u}) ExpectVerifies(files[i], files[i] + ".p7s");
    EXPECT_FALSE(qs_test::PathExists(missing + ".p7s"));
}

TEST_F(SignBatchTest, ExistingOutputsAreCheckedBeforeAnythingIsSigned) {
    const std::vector<std::string> files = Documents({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    // The clash is on the last file, so a check made only when each file's turn comes would
    // already have signed a.txt and b.txt.
    setup_.WriteDocument("c.txt.p7s", "old");

    ProgramRun run = SignTool(files);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "c.txt.p7s already exists: pass --force")) << run.output;
    EXPECT_TRUE(Contains(run.output, "nothing was signed")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Starting the broker")) << run.output;
    EXPECT_FALSE(qs_test::PathExists(files[0] + ".p7s"));
    EXPECT_EQ(ReadFile(files[2] + ".p7s"), "old");

    // Verifying c.txt below also proves that --force replaced the "old" content, which is no
    // signature.
    run = SignTool({"--force", "--quiet", files[0], files[1], files[2]});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");  // quiet, and nothing failed
    for (const std::string& file : files) ExpectVerifies(file, file + ".p7s");
}

TEST_F(SignBatchTest, AnEmptyFileIsSignedWithAWarningEvenWhenQuiet) {
    const std::vector<std::string> files = Documents({{"a.txt", "a"}, {"empty.txt", ""}, {"c.txt", "c"}});
    const ProgramRun run = SignTool({"--quiet", files[0], files[1], files[2]});
    // A warning is not a failure, so the status stays 0.
    ASSERT_EQ(run.status, 0) << run.output;
    // Compared whole, so that progress or summary text slipping through --quiet fails the test
    // too.
    EXPECT_EQ(run.output, "quillstroke-sign: warning: " + files[1] +
                              " is empty; its signature vouches for no content at all.\n");
    for (const std::string& file : files) ExpectVerifies(file, file + ".p7s");
}

TEST_F(SignBatchTest, CommandLinesThatCannotWork) {
    const std::vector<std::string> files = Documents({{"a.txt", "a"}, {"b.txt", "b"}});
    std::filesystem::create_directory(setup_.Folder() / "other");
    // Same file name in another folder: beside their documents the two signatures would not
    // collide, but with --output-dir both become out/a.txt.p7s.
    const std::string twin = setup_.WriteDocument("other/a.txt", "another a");
    const std::string out_dir = (setup_.Folder() / "out").string();
    std::filesystem::create_directory(out_dir);
    struct Case {
        std::vector<std::string> args;
        // In these cases 2 marks options that contradict each other or the number of files, and 1
        // marks files or folders that do not work out.
        int status;
        std::string says;
    } cases[] = {
        {{files[0], files[1], "--output", out_dir + "/x.p7s"}, 2, "--output names the output of one file"},
        {{files[0], files[1], "--output-dir", out_dir, "--output", "x"}, 2, "cannot be used together"},
        {{files[0], files[0]}, 1, files[0] + " is named twice"},
        {{files[0], twin, "--output-dir", out_dir}, 1, "would both be signed into " + out_dir + "/a.txt.p7s"},
        {{files[0], files[1], "--output-dir", out_dir + "/none"}, 1, "does not exist"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = SignTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << "missing \"" << c.says << "\" in:\n" << run.output;
        EXPECT_FALSE(Contains(run.output, "Starting the broker")) << run.output;
    }
    EXPECT_TRUE(qs_test::DirectoryEntries(out_dir).empty());
}

TEST_F(SignBatchTest, PdfsGoIntoTheOutputFolderAndBadOnesAreNamed) {
    // Checked in this test and not in SetUp, so the tests of plain signatures still run where
    // these programs are missing.
    for (const char* program : {"pdfsig", "qpdf"}) {
        if (!desktop::FindOnPath(program)) GTEST_SKIP() << program << " is missing: install poppler-utils and qpdf";
    }
    const std::vector<std::string> files =
        Documents({{"one.pdf", qs_test::MakePdf({})},
                   {"locked.pdf", qs_test::MakeEncryptedPdf("secret")},
                   {"notes.pdf", "not a PDF at all\n"},
                   {"two.PDF", qs_test::MakePdf({.pages = 2, .xref = qs_test::Xref::kStreams})}});
    const std::filesystem::path out = setup_.Folder() / "signed";
    std::filesystem::create_directory(out);

    const ProgramRun run = SignTool({"--pdf", files[0], files[1], files[2], files[3], "--output-dir", out.string()});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "2 signed, 2 failed: " + files[1] + ", " + files[2])) << run.output;
    EXPECT_TRUE(Contains(run.output, "encrypted")) << run.output;
    // The exact listing shows that the two bad files left nothing behind, and that the upper-case
    // extension of two.PDF is removed like a lower-case one.
    EXPECT_EQ(qs_test::DirectoryEntries(out.string()), (std::vector<std::string>{"one-signed.pdf", "two-signed.pdf"}));
    for (const char* name : {"one-signed.pdf", "two-signed.pdf"}) {
        const ProgramRun sig = qs_test::Pdfsig((out / name).string());
        EXPECT_EQ(Occurrences(sig.output, "Signature is Valid."), 1) << name << ":\n" << sig.output;
        EXPECT_EQ(Occurrences(sig.output, "Total document signed"), 1) << name << ":\n" << sig.output;
    }
}

TEST_F(SignBatchTest, ACertificateThatCannotSignStopsTheRunAtOnce) {
    // The store now holds the valid me.pem from SetUp as well, so the expired certificate has to
    // be chosen explicitly.
    setup_.ChooseCertificate(setup_.Store().AddCertificate("old.pem", qs_test::ExpiredCert(storetool::KeyKind::kEc)));
    const std::vector<std::string> files = Documents({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    const ProgramRun run = SignTool(files);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "has expired")) << run.output;
    // An expired certificate would fail every file alike, so the files count as "not signed"
    // rather than "failed", the word used for a single bad document.
    EXPECT_TRUE(Contains(run.output, "Stopped after 0 of 3 files; 0 signed.")) << run.output;
    EXPECT_TRUE(Contains(run.output, "0 signed, 3 not signed")) << run.output;
    for (const std::string& file : files) EXPECT_FALSE(qs_test::PathExists(file + ".p7s"));
}

// Ctrl-C while many files are signed: the run ends after the file under
// way, with every output written whole and nothing half-written left.
TEST_F(SignBatchTest, InterruptStopsAfterTheCurrentFile) {
    std::vector<std::string> files;
    // There must be enough files for the signal to arrive while some still wait; if the run
    // finished first, the check for fewer than 200 outputs would fail.
    for (int i = 0; i < 200; ++i) files.push_back(setup_.WriteDocument("d" + std::to_string(i) + ".txt", "doc " + std::to_string(i)));
    std::vector<std::string> argv = {qs_test::SignToolPath()};
    argv.insert(argv.end(), files.begin(), files.end());
    const std::string errors = (setup_.Folder() / "errors.txt").string();
    qs_test::WatchedRun tool(argv, errors);

    // Interrupt once the first file is signed.
    ASSERT_TRUE(tool.ReadUntil("[1/200] signed")) << "the tool ended first:\n" << tool.Seen() << ReadFile(errors);
    tool.Signal(SIGINT);
    const std::optional<int> status = tool.Finish(std::chrono::seconds(60));
    const std::string said = ReadFile(errors);
    const std::string& seen = tool.Seen();
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(status.has_value());
    // 130 is the shell convention for an interrupted program: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(*status, 130) << seen << said;
    EXPECT_TRUE(Contains(said, "interrupted (Ctrl-C)")) << said;
    EXPECT_TRUE(Contains(said, " not signed")) << said;

    // Outputs are counted on disk and then compared with the summary: with 5 written it must say
    // "5 signed, 195 not signed".
    int written = 0;
    for (const std::string& file : files) {
        if (!qs_test::PathExists(file + ".p7s")) continue;
        ++written;
        ExpectVerifies(file, file + ".p7s");
    }
    EXPECT_GE(written, 1);
    EXPECT_LT(written, 200);
    EXPECT_TRUE(Contains(said, std::to_string(written) + " signed, " + std::to_string(200 - written) + " not signed"))
        << said;
    // A name with a leading dot is taken for an unfinished output.
    for (const std::string& entry : qs_test::DirectoryEntries(setup_.Folder().string())) {
        EXPECT_FALSE(entry.starts_with(".")) << "left behind: " << entry;
    }
}

// On a terminal the progress is one line redrawn in place, with the speed
// and the time left once two files are signed; failures and the summary
// start on a clean line.
TEST(BatchProgressTest, TerminalLineIsRedrawnInPlace) {
    std::ostringstream out, err;
    signtool::BatchProgress progress(3, out, err, /*terminal=*/true, /*quiet=*/false, 60);
    progress.Starting("a.pdf");
    progress.Signed("a.pdf", "a-signed.pdf");
    progress.Starting("b.pdf");
    progress.Signed("b.pdf", "b-signed.pdf");
    // This path has 60 characters, 66 with "[3/3] " before it, so it cannot fit in the width of 60
    // given above and must be shortened from the front.
    progress.Starting("/a/very/long/folder/name/that/does/not/fit/on/one/line/c.pdf");
    progress.Failed("c.pdf", "cannot sign c.pdf: it is encrypted");
    progress.Finish();
    const std::string text = out.str();
    // A newline would move the display to another row and end the redrawing in place.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_TRUE(Contains(text, "\r\033[K[1/3] a.pdf")) << text;
    EXPECT_TRUE(Contains(text, "[3/3] ...")) << text;
    EXPECT_TRUE(Contains(text, "files/s, about")) << text;
    // Measures each redraw. The prefix is 4 bytes: carriage return, then the three-byte sequence
    // that erases to the end of the line. The text runs to the next carriage return, or to the end
    // for the last redraw; the search for it begins at start + 1 so as not to find the prefix's
    // own. With redraws at 0 and 30, the first shows 30 - 0 - 4 = 26 bytes. The limit of 59 leaves
    // the last of the 60 columns free.
    for (std::size_t start = 0; (start = text.find("\r\033[K", start)) != std::string::npos; start += 4) {
        const std::size_t end = text.find('\r', start + 1);
        EXPECT_LE((end == std::string::npos ? text.size() : end) - start - 4, 59u) << text;
    }
    // Failures and the summary go to the error stream, without any escape sequences.
    EXPECT_EQ(err.str(), "quillstroke-sign: not signed: cannot sign c.pdf: it is encrypted\n2 signed, 1 failed: c.pdf\n");
}

}  // namespace
