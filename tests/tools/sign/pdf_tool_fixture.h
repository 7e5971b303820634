#pragma once
// What the PDF suites of quillstroke-sign share: a signing setting with a
// signer "Jane Doe", the program run quietly, and the independent verifiers
// (poppler's pdfsig, mupdf's mutool sign, qpdf --check) judging the result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/helper_programs.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/sign_tool_run.h"
#include "tests/support/signing_environment.h"

namespace qs_test {

inline constexpr char kPdfSigner[] = "Jane Doe";

class PdfToolTest : public testing::Test {
protected:
    // Adds the signer's certificate to the store; its entry is "signer.pem".
    void AddSigner(storetool::KeyKind key = storetool::KeyKind::kRsa) {
        storetool::NewCertOptions options = ValidCert(key);
        options.subject = std::string("CN=") + kPdfSigner;
        setup_.Store().AddCertificate("signer.pem", options);
    }

    ProgramRun Sign(std::vector<std::string> args) {
        args.push_back("--quiet");
        return SignTool(args);
    }

    std::string Path(const std::string& name) const { return (setup_.Folder() / name).string(); }

    SigningEnvironment setup_;
};

// Signs for real and checks with the independent verifiers.
class PdfSignTest : public PdfToolTest {
protected:
    void SetUp() override {
        for (const char* program : {"pdfsig", "qpdf", "mutool"}) {
            if (!desktop::FindOnPath(program)) {
                GTEST_SKIP() << program << " is missing: install poppler-utils, qpdf and mupdf-tools "
                             << "(scripts/packages.txt)";
            }
        }
    }

    // pdfsig finds `count` signatures (beside empty signature fields), each
    // valid and made by the signer, the last one covering the whole file;
    // mutool finds them valid and the last one unchanged since signing; qpdf
    // finds nothing wrong.
    void ExpectVerified(const std::string& pdf, int count) {
        const ProgramRun sig = Pdfsig(pdf);
        EXPECT_EQ(Occurrences(sig.output, "Signature #") -
                      Occurrences(sig.output, "The signature form field is not signed."),
                  count)
            << sig.output;
        EXPECT_EQ(Occurrences(sig.output, "- Total document signed"), 1) << sig.output;
        EXPECT_EQ(Occurrences(sig.output, "Signature Validation: Signature is Valid."), count) << sig.output;
        EXPECT_EQ(Occurrences(sig.output, std::string("Signer Certificate Common Name: ") + kPdfSigner), count)
            << sig.output;
        const ProgramRun mutool = MutoolVerify(pdf);
        EXPECT_EQ(Occurrences(mutool.output, "The document is unchanged since signing."), 1) << mutool.output;
        EXPECT_EQ(Occurrences(mutool.output, "The signature is valid but there have been edits since signing."),
                  count - 1)
            << mutool.output;
        const ProgramRun check = QpdfCheck(pdf);
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_TRUE(Contains(check.output, "No syntax or stream encoding errors found")) << check.output;
    }
};

}  // namespace qs_test
