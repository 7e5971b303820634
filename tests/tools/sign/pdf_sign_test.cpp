// quillstroke-sign --pdf from end to end: the program, the real broker, the
// sample component and a real store sign PDFs made by qpdf; poppler's pdfsig
// and qpdf --check judge the results.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "certstore/signature_form.h"
#include "desktop/helper_programs.h"
#include "tests/support/broker_launch.h"
#include "tests/tools/sign/pdf_tool_fixture.h"

namespace {

using qs_test::Contains;
using qs_test::ProgramRun;
using qs_test::ReadFile;
using qs_test::SignTool;
using qs_test::Xref;

using qs_test::PdfSignTest;
using qs_test::PdfToolTest;
constexpr const char* kSigner = qs_test::kPdfSigner;

struct Document {
    const char* name;
    qs_test::PdfShape shape;
};
void PrintTo(const Document& d, std::ostream* out) { *out << d.name; }

class PdfSignDocuments : public PdfSignTest, public testing::WithParamInterface<Document> {};

// Signed once, then signed again: every signature stays valid, each update
// leaves the bytes before it untouched, an update ends with the kind of
// cross-reference section that the document's last one is, and the fields
// and annotations already there stay.
TEST_P(PdfSignDocuments, SignedTwiceEverySignatureVerifies) {
    AddSigner();
    const Document& doc = GetParam();
    const std::string original = qs_test::MakePdf(doc.shape);
    const std::string in = setup_.WriteDocument("contract.pdf", original);
    const std::string once = (setup_.Folder() / "contract-signed.pdf").string();
    const std::string twice = (setup_.Folder() / "twice.pdf").string();

    ProgramRun run = Sign({"--pdf", in});
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectVerified(once, 1);
    const std::string first = ReadFile(once);
    ASSERT_TRUE(first.starts_with(original)) << "the original is not a prefix of the signed document";
    const std::string update = first.substr(original.size());
    const bool streams = doc.shape.xref == Xref::kStreams;
    EXPECT_EQ(Contains(update, "/Type /XRef"), streams) << update.substr(update.size() - 300);
    EXPECT_EQ(Contains(update, "\nxref\n"), !streams) << update.substr(update.size() - 300);

    run = Sign({"--pdf", once, "--output", twice});
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectVerified(twice, 2);
    EXPECT_TRUE(ReadFile(twice).starts_with(first));
    const qs_test::FormFacts form = qs_test::ReadForm(twice);
    std::vector<std::string> names{"Signature1", "Signature2"};
    if (doc.shape.form) names.insert(names.begin(), "Remark");
    EXPECT_EQ(form.field_names, names);
    EXPECT_EQ(form.first_page_annotations, static_cast<int>(names.size()));
}

INSTANTIATE_TEST_SUITE_P(PdfSign, PdfSignDocuments,
                         testing::Values(Document{"OnePageTable", {}},
                                         Document{"OnePageObjectStreams", {.xref = Xref::kStreams}},
                                         Document{"ThreePagesTable", {.pages = 3}},
                                         Document{"ThreePagesObjectStreams", {.pages = 3, .xref = Xref::kStreams}},
                                         // The last "startxref" points at the first page's section.
                                         Document{"LinearizedObjectStreams",
                                                  {.pages = 3, .xref = Xref::kStreams, .linearized = true}},
                                         Document{"FormWithIndirectArrays", {.form = true}},
                                         Document{"FormWithIndirectArraysInObjectStreams",
                                                  {.xref = Xref::kStreams, .form = true}}),
                         [](const testing::TestParamInfo<Document>& info) { return std::string(info.param.name); });

// The signature dictionary carries the SignData fields and the texts given
// on the command line, each a PDF text string (UTF-16BE with its byte order
// mark where PDFDocEncoding has no room for it); the widget is invisible
// unless --visible, which draws the signer, place and time.
TEST_F(PdfSignTest, SignatureCarriesTheSignDataFieldsAndTheGivenTexts) {
    AddSigner();
    setup_.WriteSampleConfig(std::string("signer_name=") + kSigner + "\nlocation=Berlin\nremarks=Approved\n");
    const std::string in = setup_.WriteDocument("a.pdf", qs_test::MakePdf({}));
    const std::string hidden = Path("hidden.pdf");
    const std::string shown = Path("shown.pdf");
    ASSERT_EQ(Sign({"--pdf", in, "--output", hidden}).status, 0);
    const ProgramRun run = Sign({"--pdf", in, "--output", shown, "--visible", "--reason", "Approved ✓", "--location",
                                 "Zürich", "--contact", "jane@example.org"});
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectVerified(shown, 1);

    const std::vector<qs_test::SignatureField> invisible = qs_test::SignatureFields(hidden);
    ASSERT_EQ(invisible.size(), 1u);
    EXPECT_EQ(invisible[0].width, 0);
    EXPECT_EQ(invisible[0].appearance, "");
    EXPECT_EQ(invisible[0].location, "Berlin");
    // The reply carries no remarks, so there is no reason unless one is given.
    EXPECT_FALSE(invisible[0].has_reason);

    const std::vector<qs_test::SignatureField> visible = qs_test::SignatureFields(shown);
    ASSERT_EQ(visible.size(), 1u);
    const qs_test::SignatureField& field = visible[0];
    EXPECT_EQ(field.filter, "/Adobe.PPKLite");
    EXPECT_EQ(field.sub_filter, "/ETSI.CAdES.detached");
    EXPECT_EQ(field.name, kSigner);
    EXPECT_EQ(field.date.size(), 23u) << field.date;  // D:YYYYMMDDHHmmSS+HH'mm'
    EXPECT_TRUE(field.date.starts_with("D:20")) << field.date;
    EXPECT_EQ(field.reason, "Approved ✓");
    EXPECT_TRUE(field.reason_bytes.starts_with("\xFE\xFF")) << "not UTF-16BE with a byte order mark";
    EXPECT_EQ(field.location, "Zürich");
    EXPECT_EQ(field.location_bytes, "Z\xFCrich") << "not PDFDocEncoding, though it fits";
    EXPECT_EQ(field.contact_info, "jane@example.org");
    EXPECT_GT(field.width, 0);
    EXPECT_GT(field.height, 0);
    EXPECT_TRUE(Contains(field.appearance, "(Signed by: Jane Doe) Tj")) << field.appearance;
    EXPECT_TRUE(Contains(field.appearance, "(Location: Z\xFCrich) Tj")) << field.appearance;
    EXPECT_TRUE(Contains(field.appearance, "(Date: ")) << field.appearance;
}

// pdfsig trusts the signer when its certificate is a trust anchor of the NSS
// database it is given.
TEST_F(PdfSignTest, CertificateTrustedInNssDatabaseIsReportedTrusted) {
    if (!desktop::FindOnPath("certutil")) GTEST_SKIP() << "certutil is missing: install libnss3-tools";
    // A self-signed certificate that may anchor trust (CA:TRUE); NSS does
    // not accept an end-entity certificate as its own trust anchor.
    const std::string key = (setup_.Folder() / "key.pem").string();
    const std::string cert = (setup_.Folder() / "cert.pem").string();
    std::string output;
    ASSERT_EQ(qs_test::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                        "-out", cert, "-days", "30", "-subj", std::string("/CN=") + kSigner,
                                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                        "keyUsage=critical,digitalSignature,nonRepudiation,keyCertSign"},
                                       output),
              0)
        << output;
    setup_.Store().WriteFile("anchor.pem", ReadFile(cert) + ReadFile(key));
    const std::string nss = (setup_.Folder() / "nssdb").string();
    ASSERT_TRUE(std::filesystem::create_directory(nss));
    ASSERT_EQ(qs_test::RunProgram({"certutil", "-N", "-d", "sql:" + nss, "--empty-password"}, output), 0)
        << output;
    ASSERT_EQ(qs_test::RunProgram({"certutil", "-A", "-d", "sql:" + nss, "-n", "signer", "-t", "CT,C,C", "-i",
                                        cert},
                                       output),
              0)
        << output;

    const std::string in = setup_.WriteDocument("a.pdf", qs_test::MakePdf({}));
    ASSERT_EQ(Sign({"--pdf", in}).status, 0);
    const ProgramRun sig = qs_test::Pdfsig((setup_.Folder() / "a-signed.pdf").string(), nss);
    EXPECT_TRUE(Contains(sig.output, "Signature Validation: Signature is Valid.")) << sig.output;
    EXPECT_TRUE(Contains(sig.output, "Certificate Validation: Certificate is Trusted.")) << sig.output;
}

// The room that field 14 announces always holds the signature. ECDSA
// signatures vary in length from one signing to the next, so several are
// made.
TEST_F(PdfSignTest, EcSignaturesAlwaysFitTheirRoom) {
    AddSigner(storetool::KeyKind::kEc);
    const std::string in = setup_.WriteDocument("a.pdf", qs_test::MakePdf({.xref = Xref::kStreams}));
    const std::string out = (setup_.Folder() / "a-signed.pdf").string();
    for (int attempt = 1; attempt <= 8; ++attempt) {
        const ProgramRun run = Sign({"--pdf", in, "--force"});
        ASSERT_EQ(run.status, 0) << "signing " << attempt << ": " << run.output;
        ExpectVerified(out, 1);
    }
}

// Each broker form under the profile that carries it, with RSA and EC keys:
// pdfsig names the signature type and hash and finds it valid; openssl cms
// verifies the CMS taken out of the document over the bytes its /ByteRange
// covers, and the CMS has the form's digest and signed attributes (the
// signing certificate bound, no signing time, in the CAdES form).
struct FormCase {
    const char* name;
    std::vector<std::string> args;
    const char* setting;  // QUILLSTROKE_SIGNATURE_FORM, null for unset
    certstore::SignatureForm form;
    const char* type;
    const char* hash;
};

class PdfSignForms : public PdfSignTest, public testing::WithParamInterface<storetool::KeyKind> {};

TEST_P(PdfSignForms, EveryFormVerifiesWithPdfsigAndOpenssl) {
    using certstore::SignatureForm;
    const FormCase cases[] = {
        {"pades", {}, nullptr, SignatureForm::kCadesSha256, "ETSI.CAdES.detached", "SHA-256"},
        // The profile decides, whatever the environment says.
        {"pades over a setting", {"--profile", "pades"}, "pkcs7-sha1", SignatureForm::kCadesSha256,
         "ETSI.CAdES.detached", "SHA-256"},
        {"legacy", {"--profile", "legacy"}, nullptr, SignatureForm::kPkcs7Sha1, "adbe.pkcs7.detached", "SHA1"},
        {"legacy with SHA-256", {"--profile", "legacy"}, "pkcs7-sha256", SignatureForm::kPkcs7Sha256,
         "adbe.pkcs7.detached", "SHA-256"},
    };
    AddSigner(GetParam());
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        setup_.SetEnv("QUILLSTROKE_SIGNATURE_FORM", c.setting);
        const std::string in = setup_.WriteDocument("a.pdf", qs_test::MakePdf({}));
        const std::string out = Path("a-signed.pdf");
        std::vector<std::string> args{"--pdf", in, "--force"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = qs_test::SignTool(args);  // not quiet: the form it names is checked
        ASSERT_EQ(run.status, 0) << run.output;
        // It says which form the broker makes, as the broker was told.
        EXPECT_TRUE(Contains(run.output, "the broker makes " + std::string(certstore::SignatureFormName(c.form))))
            << run.output;
        ExpectVerified(out, 1);
        const ProgramRun sig = qs_test::Pdfsig(out);
        EXPECT_TRUE(Contains(sig.output, std::string("Signature Type: ") + c.type)) << sig.output;
        EXPECT_TRUE(Contains(sig.output, std::string("Signing Hash Algorithm: ") + c.hash)) << sig.output;
        const qs_test::SignedPieces pieces = qs_test::ReadSignature(out);
        EXPECT_EQ(qs_test::SignatureFormProblem(pieces.cms, pieces.content,
                                                setup_.Store().EntryPath("signer.pem"), c.form),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(PdfSign, PdfSignForms, testing::Values(storetool::KeyKind::kRsa, storetool::KeyKind::kEc),
                         [](const auto& info) { return info.param == storetool::KeyKind::kRsa ? "Rsa" : "Ec"; });

// A setting that the chosen road cannot follow is refused before the broker
// starts, naming it; nothing is written.
TEST_F(PdfToolTest, ASettingThatCannotBeFollowedIsRefusedBeforeTheBrokerStarts) {
    AddSigner();
    const std::string in = setup_.WriteDocument("in.pdf", qs_test::MakePdf({}));
    const struct {
        std::vector<std::string> args;
        const char* setting;
        const char* says;
    } cases[] = {{{"--pdf", in, "--profile", "legacy"}, "sha256",
                  "QUILLSTROKE_SIGNATURE_FORM=“sha256” names no signature form"},
                 {{"--pdf", in, "--profile", "legacy"}, "cades-sha256",
                  "--profile legacy (adbe.pkcs7.detached) does not carry"},
                 // A detached signature of the file itself.
                 {{in}, "pkcs7-sha512", "QUILLSTROKE_SIGNATURE_FORM=“pkcs7-sha512” names no signature form"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        setup_.SetEnv("QUILLSTROKE_SIGNATURE_FORM", c.setting);
        const ProgramRun run = SignTool(c.args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_TRUE(Contains(run.output, "Nothing was signed.")) << run.output;
        EXPECT_FALSE(Contains(run.output, "Starting the broker")) << run.output;
        EXPECT_EQ(qs_test::DirectoryEntries(setup_.Folder().string()), (std::vector<std::string>{"in.pdf"}));
    }
}

struct Refusal {
    const char* name;
    std::string content;
    std::vector<std::string> says;
};
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class PdfRefusals : public PdfToolTest, public testing::WithParamInterface<Refusal> {};

// Documents that cannot be signed are refused before the broker starts,
// with what is wrong and what to do, and no output is left.
TEST_P(PdfRefusals, AreRefusedWithoutOutput) {
    AddSigner();
    const Refusal& c = GetParam();
    const std::string in = setup_.WriteDocument("in.pdf", c.content);
    const ProgramRun run = SignTool({"--pdf", in});
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string& piece : c.says) {
        EXPECT_TRUE(Contains(run.output, piece)) << "missing \"" << piece << "\" in:\n" << run.output;
    }
    EXPECT_FALSE(Contains(run.output, "Starting the broker")) << run.output;
    EXPECT_EQ(qs_test::DirectoryEntries(setup_.Folder().string()), (std::vector<std::string>{"in.pdf"}));
}

std::string Truncated(const std::string& pdf) { return pdf.substr(0, pdf.size() / 2); }
// The last entry of the cross-reference table points at offset 0; that
// object (the page's font) is not one that signing reads.
std::string XrefEntryAtZero(const std::string& pdf) {
    std::string damaged = pdf;
    const std::size_t trailer = damaged.rfind("trailer");
    damaged.replace(trailer - 20, 10, std::string(10, '0'));
    return damaged;
}
std::string WithoutEndMarker(const std::string& pdf) { return pdf.substr(0, pdf.rfind("%%EOF")); }

INSTANTIATE_TEST_SUITE_P(
    PdfSign, PdfRefusals,
    testing::Values(
        Refusal{"Truncated", Truncated(qs_test::MakePdf({.pages = 2})), {"is truncated or damaged", "qpdf "}},
        Refusal{"TruncatedObjectStreams", Truncated(qs_test::MakePdf({.pages = 2, .xref = Xref::kStreams})),
                {"is truncated or damaged"}},
        Refusal{"EndOfFileMarkerMissing", WithoutEndMarker(qs_test::MakePdf({})), {"is truncated"}},
        Refusal{"XrefEntryAtOffsetZero", XrefEntryAtZero(qs_test::MakePdf({})),
                {"it is damaged (its cross-reference section puts object", "at offset 0", "qpdf "}},
        Refusal{"Encrypted", qs_test::MakeEncryptedPdf(""), {"it is encrypted", "qpdf --decrypt"}},
        Refusal{"EncryptedWithPassword", qs_test::MakeEncryptedPdf("secret"),
                {"encrypted with a password", "--decrypt"}},
        Refusal{"NotAPdf", "Dear Sir or Madam,\n", {"it is not a PDF", "%PDF-"}},
        Refusal{"Empty", "", {"it is not a PDF"}}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A signature longer than the room that SignData announced is refused and
// nothing is written (a stand-in broker announces 8 bytes and signs 64).
TEST_F(PdfToolTest, SignatureLongerThanItsRoomIsRefused) {
    setup_.SetEnv("QS_FAKE_BROKER", "undersized");
    const std::string in = setup_.WriteDocument("in.pdf", qs_test::MakePdf({}));
    const ProgramRun run = SignTool({"--pdf", in, "--broker", QS_FAKE_BROKER_PATH});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "signature is 64 bytes long, but the document has room for 8")) << run.output;
    EXPECT_TRUE(Contains(run.output, "nothing was written")) << run.output;
    EXPECT_EQ(qs_test::DirectoryEntries(setup_.Folder().string()), (std::vector<std::string>{"in.pdf", "pipes"}));
}

}  // namespace
