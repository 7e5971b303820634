// Real detached signatures from store entries, checked by OpenSSL's own cms
// command and by reading their structure back.

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "certstore/cert_store.h"
#include "certstore/content_hash.h"
#include "certstore/folder/directory_store.h"
#include "tests/support/cert_fixtures.h"

namespace {

using qs_test::TempStore;
using storetool::KeyKind;

// The form used for every signature here, which is why the inspected digest is SHA1 and the
// reference command is run with -md sha1.
constexpr certstore::SignatureForm kSha1 = certstore::SignatureForm::kPkcs7Sha1;

// Signing from the content itself, or from its hash made beforehand in
// pieces (as when the content is hashed while it arrives).
enum class SignFrom { kContent, kHash };

// Null when no signature was made.
std::unique_ptr<certstore::DetachedSignature> MakeSignature(const certstore::StoreCertificate& cert,
                                                           std::string_view content, SignFrom from) {
    // Empty content is passed as a null pointer with size 0, so that signing without a buffer is
    // covered too.
    const auto* bytes = content.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(content.data());
    if (from == SignFrom::kContent) return cert.SignDetached(bytes, content.size(), kSha1).value_or(nullptr);
    certstore::ContentHash hash;
    // For the 38 bytes of the test below this makes seven pieces of 5 and a last one of 3. Empty
    // content makes no call at all, and the hash then stands for zero bytes.
    for (std::size_t at = 0; at < content.size(); at += 5) {
        EXPECT_TRUE(hash.Update(bytes + at, std::min<std::size_t>(5, content.size() - at)));
    }
    EXPECT_EQ(hash.Size(), content.size());
    // There are two layers of result: an empty optional means the certificate does not sign from
    // this hash at all, while a filled one can still hold an error. Both end as null for the
    // caller.
    std::optional<certstore::SignResult> signature = cert.SignDetachedHashed(hash, kSha1);
    if (!signature) return nullptr;
    return std::move(*signature).value_or(nullptr);
}

// The signature as DER bytes, or an empty vector when none was made, which callers check first.
std::vector<std::uint8_t> Sign(const certstore::StoreCertificate& cert, std::string_view content,
                               SignFrom from = SignFrom::kContent) {
    auto signature = MakeSignature(cert, content, from);
    if (!signature) return {};
    std::vector<std::uint8_t> der(signature->Size());
    EXPECT_TRUE(signature->CopyTo(der.data(), der.size()));
    // A buffer one byte too small has to be rejected as a whole.
    EXPECT_FALSE(signature->CopyTo(der.data(), der.size() - 1));  // never a truncated signature
    return der;
}

// Each test runs four times, for both kinds of key and both ways of signing. An ASSERT that fails
// in SetUp keeps the test body from running, so the bodies use cert_ without checking it.
class DetachedSignature : public testing::TestWithParam<std::tuple<KeyKind, SignFrom>> {
protected:
    void SetUp() override {
        thumbprint_ = store_.AddCertificate("signer.pem", qs_test::ValidCert(std::get<0>(GetParam())));
        walk_ = certstore::OpenDirectoryStore(store_.Path()).value_or(nullptr);
        ASSERT_TRUE(walk_);
        // The folder holds a single certificate, so the first entry of the walk is the signer.
        cert_ = walk_->Next();
        ASSERT_TRUE(cert_);
    }

    TempStore store_;
    std::string thumbprint_;
    std::unique_ptr<certstore::CertificateStore> walk_;
    std::unique_ptr<certstore::StoreCertificate> cert_;
    const SignFrom from_ = std::get<1>(GetParam());
};

TEST_P(DetachedSignature, VerifiesAndCarriesSha1TheSignerAloneAndThreeSignedAttributes) {
    // The length is given because a plain literal would end at the embedded NUL. The 38 bytes are
    // the 37 written ones and the literal's own terminator.
    const std::string content("binary\0content\r\nwith every byte kept\xff", 38);
    // The clock is read on both sides of the signing, so the signing time can be checked against a
    // range and not an exact value.
    const std::time_t before = std::time(nullptr);
    const std::vector<std::uint8_t> der = Sign(*cert_, content, from_);
    const std::time_t after = std::time(nullptr);
    ASSERT_FALSE(der.empty());

    std::string output;
    EXPECT_TRUE(qs_test::VerifyWithOpenSsl(der, content, store_.EntryPath("signer.pem"), output)) << output;
    // The content is not inside a detached signature, so verification has to fail when the content
    // supplied with it is one byte longer.
    EXPECT_FALSE(qs_test::VerifyWithOpenSsl(der, content + "!", store_.EntryPath("signer.pem"), output));

    const qs_test::SignatureFacts facts = qs_test::InspectSignature(der);
    ASSERT_TRUE(facts.parsed);
    EXPECT_TRUE(facts.detached);
    // Only the signer's own certificate is embedded, and the thumbprint below ties the signature
    // to the entry added in SetUp.
    EXPECT_EQ(facts.certificate_count, 1);
    EXPECT_EQ(facts.signer_thumbprint, thumbprint_);
    EXPECT_EQ(facts.digest_algorithm, "SHA1");
    EXPECT_EQ(facts.signed_attributes,
              (std::vector<std::string>{"contentType", "messageDigest", "signingTime"}));
    // UTCTime has whole seconds.
    EXPECT_GE(facts.signing_time, before - 1);
    EXPECT_LE(facts.signing_time, after + 1);
}

TEST_P(DetachedSignature, EmptyContentWithoutAPointerSigns) {
    const std::vector<std::uint8_t> der = Sign(*cert_, "", from_);
    ASSERT_FALSE(der.empty());
    std::string output;
    EXPECT_TRUE(qs_test::VerifyWithOpenSsl(der, "", store_.EntryPath("signer.pem"), output)) << output;
}

TEST_P(DetachedSignature, AnUnusableHashMakesNoSignature) {
    certstore::ContentHash broken;
    // A null pointer with a length above zero makes the hash invalid as a whole, and a later
    // signing attempt has to notice that.
    EXPECT_FALSE(broken.Update(nullptr, 3));
    EXPECT_FALSE(broken.Valid());
    // What is tested is the outer optional: it must be empty, which is different from holding an
    // error.
    EXPECT_FALSE(cert_->SignDetachedHashed(broken, kSha1)) << "no refusal: the caller signs the content itself";
}

// The default form is, byte for byte, what OpenSSL's PKCS #7 signer makes
// with these flags (openssl smime -sign -binary -nosmimecap -md sha1): an RSA
// signature has no randomness, so two made in the same second are equal.
TEST(DefaultForm, IsByteForByteWhatOpensslSmimeMakes) {
    TempStore store;
    store.AddCertificate("signer.pem", qs_test::ValidCert(KeyKind::kRsa));
    auto walk = certstore::OpenDirectoryStore(store.Path()).value_or(nullptr);
    ASSERT_TRUE(walk);
    const auto cert = walk->Next();
    ASSERT_TRUE(cert);
    const std::string content("%PDF-1.7\0 the byte ranges", 26);
    const std::string content_path = store.Path() + "/content.bin";
    const std::string reference_path = store.Path() + "/reference.der";
    qs_test::WriteTextFile(content_path, content);
    // The signing time is part of the signed attributes, so two signatures made in different
    // seconds differ. Only that difference leads to another attempt, and the third attempt is
    // compared whatever its times are.
    for (int attempt = 1;; ++attempt) {
        const std::vector<std::uint8_t> ours = Sign(*cert, content);
        std::string output;
        ASSERT_EQ(qs_test::RunProgram({"openssl", "smime", "-sign", "-binary", "-nosmimecap", "-md", "sha1",
                                       "-signer", store.EntryPath("signer.pem"), "-in", content_path, "-outform",
                                       "DER", "-out", reference_path},
                                      output),
                  0)
            << output;
        std::ifstream file(reference_path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<std::uint8_t> theirs((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A second that turned between the two is tried again.
        if (ours != theirs && attempt < 3 &&
            qs_test::InspectSignature(ours).signing_time != qs_test::InspectSignature(theirs).signing_time)
            continue;
        EXPECT_EQ(ours, theirs);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, DetachedSignature,
                         testing::Combine(testing::Values(KeyKind::kRsa, KeyKind::kEc),
                                          testing::Values(SignFrom::kContent, SignFrom::kHash)),
                         [](const auto& info) {
                             // GoogleTest needs unique names made of letters and digits, so each
                             // combination gets its own, for example RsaFromHash.
                             return std::string(std::get<0>(info.param) == KeyKind::kRsa ? "Rsa" : "Ec") +
                                    (std::get<1>(info.param) == SignFrom::kContent ? "FromContent" : "FromHash");
                         });

}  // namespace
