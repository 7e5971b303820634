// Time-stamped signatures from end to end: quillstroke-sign asks a
// time-stamp authority that the test runs itself (openssl ts -reply behind
// HTTP on 127.0.0.1, with a CA of its own); openssl checks the token against
// the signature value, pdfsig and mutool the signed PDF. An authority that
// is down, fails, refuses or answers for other bytes makes no signature.
#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/timestamp_authority.h"
#include "tests/tools/sign/pdf_tool_fixture.h"

namespace {

using qs_test::AuthorityAnswer;
using qs_test::Contains;
using qs_test::ProgramRun;

// The signature-time-stamp of a CMS signature and the value it stamps.
struct StampFacts {
    // Holds the whole DER encoding of the token, ready to be written out as a file.
    std::vector<std::uint8_t> token;            // empty when there is none
    // The signer's raw signature octets, whose hash the token has to cover; they are filled in
    // even when no token is found, as long as the CMS decodes.
    std::vector<std::uint8_t> signature_value;
};

// Decodes `der` and looks at the first signer only. Bytes that are no CMS leave both fields empty;
// a signer without the attribute, or with a value that is not a SEQUENCE, leaves just the token
// empty.
StampFacts ReadStamp(const std::vector<std::uint8_t>& der) {
    StampFacts facts;
    // d2i moves the pointer it is given past what it has read, so it gets a copy and not the
    // vector's own pointer.
    const unsigned char* in = der.data();
    // Frees the CMS on each return path. The signer, value and attribute pointers below point into
    // it and are not owned, which is why the bytes are copied into `facts` before the function
    // returns.
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &in, static_cast<long>(der.size())), CMS_ContentInfo_free);
    if (!cms) return facts;
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
    facts.signature_value.assign(ASN1_STRING_get0_data(value), ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
    // The stamp covers the signature value, which exists only once signing is done, so it sits
    // among the unsigned attributes. Passing -1 starts the search at the first attribute; a
    // negative result means that there is none.
    const int at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
    if (at < 0) return facts;
    const ASN1_TYPE* token = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, at), 0);
    if (token == nullptr || token->type != V_ASN1_SEQUENCE) return facts;
    // For a SEQUENCE, OpenSSL keeps the complete encoding here, tag and length included, so the
    // bytes can stand alone as a token.
    const ASN1_STRING* bytes = token->value.sequence;
    facts.token.assign(ASN1_STRING_get0_data(bytes), ASN1_STRING_get0_data(bytes) + ASN1_STRING_length(bytes));
    return facts;
}

// Gives lower-case hex with the high half of each byte first, so the byte 0xa7 becomes "a7" and a
// digest 64 characters. This is the form that `openssl ts -verify -digest` takes.
std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) hex += std::string{kHex[digest[i] >> 4], kHex[digest[i] & 15]};
    return hex;
}

class TimestampTest : public qs_test::PdfSignTest {
protected:
    void SetUp() override {
        qs_test::PdfSignTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be looked for
        // here before going on.
        if (IsSkipped()) return;
        if (const auto missing = qs_test::TimestampAuthorityMissing()) GTEST_SKIP() << *missing;
        // The authority is on the loopback address; no proxy stands between.
        for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
            setup_.SetEnv(proxy, nullptr);
        }
        // Comes after both skip checks, so a skipped test does no work for a signer.
        AddSigner();
    }

    // The signature carries a token of the authority that verifies against
    // the signature's own value.
    void ExpectStamped(const std::vector<std::uint8_t>& cms, const qs_test::TestTimestampAuthority& authority) {
        // The ASSERT below leaves only this helper; the calling test goes on to its next line.
        const StampFacts stamp = ReadStamp(cms);
        ASSERT_FALSE(stamp.token.empty()) << "no signature-time-stamp attribute";
        const std::string token = Path("token.der");
        qs_test::WriteTextFile(token, std::string(stamp.token.begin(), stamp.token.end()));
        // -token_in says that the file is a bare token and not a whole time-stamp response. Since
        // the digest is computed here from the signature value, a token for other bytes fails, and
        // so does one that does not chain to the authority's CA.
        const ProgramRun verify =
            qs_test::RunProgram({"openssl", "ts", "-verify", "-token_in", "-in", token, "-digest",
                                 Sha256Hex(stamp.signature_value), "-CAfile", authority.CaPath()});
        EXPECT_EQ(verify.status, 0) << verify.output;
        EXPECT_TRUE(Contains(verify.output, "Verification: OK")) << verify.output;
    }

    std::string SignerCert() { return setup_.Store().EntryPath("signer.pem"); }
};

TEST_F(TimestampTest, TimestampedPdfVerifies) {
    const qs_test::TestTimestampAuthority authority(setup_.Folder() / "tsa", AuthorityAnswer::kGrant);
    const std::string in = setup_.WriteDocument("a.pdf", qs_test::MakePdf({.pages = 2}));
    const ProgramRun run = Sign({"--pdf", in, "--timestamp", authority.Url()});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string out = Path("a-signed.pdf");
    ExpectVerified(out, 1);
    const qs_test::SignedPieces pieces = qs_test::ReadSignature(out);
    std::string output;
    // The signature and its stamp need separate checks: the signature does not cover unsigned
    // attributes, so it would verify with a bad token or with none.
    EXPECT_TRUE(qs_test::VerifyWithOpenSsl(pieces.cms, pieces.content, SignerCert(), output)) << output;
    ExpectStamped(pieces.cms, authority);
}

// QUILLSTROKE_TIMESTAMP_URL names the authority when --timestamp does not;
// --no-timestamp does without it. A detached signature is stamped too.
TEST_F(TimestampTest, DefaultAuthorityStampsUnlessTurnedOff) {
    const qs_test::TestTimestampAuthority authority(setup_.Folder() / "tsa", AuthorityAnswer::kGrant);
    setup_.SetEnv("QUILLSTROKE_TIMESTAMP_URL", authority.Url().c_str());
    const std::string document = setup_.WriteDocument("a.txt", "I agree.\n");
    // The command line names no authority, so a token in the result can only come from the
    // environment variable.
    ASSERT_EQ(Sign({document}).status, 0);
    std::string signature = qs_test::ReadFile(document + ".p7s");
    std::vector<std::uint8_t> der(signature.begin(), signature.end());
    std::string output;
    EXPECT_TRUE(qs_test::VerifyWithOpenSsl(der, "I agree.\n", SignerCert(), output)) << output;
    ExpectStamped(der, authority);

    // --force is needed because the first run left a.txt.p7s in place. The variable is still set,
    // so the missing token is the work of --no-timestamp alone.
    ASSERT_EQ(Sign({document, "--force", "--no-timestamp"}).status, 0);
    signature = qs_test::ReadFile(document + ".p7s");
    EXPECT_TRUE(ReadStamp({signature.begin(), signature.end()}).token.empty());
}

// Each document of a run gets its own time-stamp; an authority that gives
// no answer stops the run before anything is written.
TEST_F(TimestampTest, EachDocumentOfARunIsStampedAndAnAuthorityDownStopsTheRun) {
    const qs_test::TestTimestampAuthority authority(setup_.Folder() / "tsa", AuthorityAnswer::kGrant);
    const std::vector<std::string> pdfs = {setup_.WriteDocument("a.pdf", qs_test::MakePdf({})),
                                           setup_.WriteDocument("b.pdf", qs_test::MakePdf({.pages = 2}))};
    const ProgramRun run = qs_test::SignTool({"--pdf", pdfs[0], pdfs[1], "--timestamp", authority.Url()});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::uint8_t> tokens[2];
    for (int i = 0; i < 2; ++i) {
        const std::string out = Path(i == 0 ? "a-signed.pdf" : "b-signed.pdf");
        ExpectVerified(out, 1);
        const qs_test::SignedPieces pieces = qs_test::ReadSignature(out);
        ExpectStamped(pieces.cms, authority);
        tokens[i] = ReadStamp(pieces.cms).token;
    }
    // Each token covers its own document's signature value, so equal tokens would mean that one
    // answer had served both files.
    EXPECT_NE(tokens[0], tokens[1]);

    const std::string url = qs_test::UnreachableAuthorityUrl();
    const std::vector<std::string> texts = {setup_.WriteDocument("c.txt", "c\n"), setup_.WriteDocument("d.txt", "d\n")};
    const ProgramRun down = qs_test::SignTool({texts[0], texts[1], "--timestamp", url});
    EXPECT_EQ(down.status, 1) << down.output;
    EXPECT_TRUE(Contains(down.output, "cannot be reached")) << down.output;
    // The count is 0 because the first file already fails; the loop below then makes sure that the
    // second was not signed either.
    EXPECT_TRUE(Contains(down.output, "Stopped after 0 of 2 files; 0 signed.")) << down.output;
    for (const std::string& text : texts) EXPECT_FALSE(qs_test::PathExists(text + ".p7s"));
}

// One row of the failure table: how the authority behaves and what the tool must say about it.
struct AuthorityFailure {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    std::optional<AuthorityAnswer> answer;  // none: nothing listens
    // Pieces that must all appear in the output, in whatever order.
    std::vector<std::string> says;
};
// GoogleTest finds this through the type's namespace and prints the row's name in place of its raw
// bytes.
void PrintTo(const AuthorityFailure& f, std::ostream* out) { *out << f.name; }

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second testing::Test
// base beside the one from TimestampTest.
class TimestampFailures : public TimestampTest, public testing::WithParamInterface<AuthorityFailure> {};

// Each failure names the authority and its cause, and writes nothing.
TEST_P(TimestampFailures, WriteNothingAndSayWhy) {
    const AuthorityFailure& c = GetParam();
    // Declared outside the `if` so that a started authority lives until the run is over; it stays
    // empty for the row in which nothing listens.
    std::optional<qs_test::TestTimestampAuthority> authority;
    if (c.answer) authority.emplace(setup_.Folder() / "tsa", *c.answer);
    const std::string url = authority ? authority->Url() : qs_test::UnreachableAuthorityUrl();
    const std::string in = setup_.WriteDocument("a.pdf", qs_test::MakePdf({}));
    const ProgramRun run = qs_test::SignTool({"--pdf", in, "--timestamp", url});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "the time-stamp authority " + url)) << run.output;
    for (const std::string& piece : c.says) {
        EXPECT_TRUE(Contains(run.output, piece)) << "missing \"" << piece << "\" in:\n" << run.output;
    }
    EXPECT_TRUE(Contains(run.output, "Nothing was written.")) << run.output;
    EXPECT_FALSE(qs_test::PathExists(Path("a-signed.pdf")));
}

// "onnect" leaves out the first letter so that "Connect" and "connect" both match. The lambda
// names the tests after their rows, for example
// Timestamp/TimestampFailures.WriteNothingAndSayWhy/Down.
INSTANTIATE_TEST_SUITE_P(
    Timestamp, TimestampFailures,
    testing::Values(AuthorityFailure{"Down", std::nullopt, {"cannot be reached", "onnect"}},
                    AuthorityFailure{"Http500", AuthorityAnswer::kHttp500, {"answered HTTP 500"}},
                    AuthorityFailure{"Refused", AuthorityAnswer::kRefuse, {"refused the request: rejection", "badAlg"}},
                    AuthorityFailure{"OtherImprint", AuthorityAnswer::kOtherImprint, {"is for other bytes"}},
                    AuthorityFailure{"OtherNonce", AuthorityAnswer::kOtherNonce, {"nonce is not the one sent"}}),
    [](const testing::TestParamInfo<AuthorityFailure>& info) { return std::string(info.param.name); });

}  // namespace
