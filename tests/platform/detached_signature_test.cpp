// Real detached signatures from store entries, checked by OpenSSL's own cms
// command and by reading their structure back.

#include <ctime>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/cert_store.h"
#include "platform/directory_store.h"
#include "tests/support/cert_fixtures.h"

namespace {

using certfixtures::TempStore;
using storetool::KeyKind;

// Signs and copies the result out. A failed signing gives an empty vector, which callers must
// check for, and empty content is passed as a null pointer with size 0.
std::vector<std::uint8_t> Sign(const platform::StoreCertificate& cert, std::string_view content) {
    auto signature = cert.SignDetached(content.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(content.data()),
                                       content.size());
    if (!signature) return {};
    std::vector<std::uint8_t> der(signature->Size());
    EXPECT_TRUE(signature->CopyTo(der.data(), der.size()));
    EXPECT_FALSE(signature->CopyTo(der.data(), der.size() - 1));  // never a truncated signature
    return der;
}

// Each test gets a fresh store with one certificate of the key kind given as parameter, opened as
// a directory store.
class DetachedSignature : public testing::TestWithParam<KeyKind> {
protected:
    void SetUp() override {
        // The entry is written before the store is opened, so that the first Next finds it.
        thumbprint_ = store_.AddCertificate("signer.pem", certfixtures::ValidCert(GetParam()));
        walk_ = platform::OpenDirectoryStore(store_.Path());
        ASSERT_TRUE(walk_);
        cert_ = walk_->Next();
        ASSERT_TRUE(cert_);
    }

    TempStore store_;
    std::string thumbprint_;
    // Members are destroyed in reverse order: the certificate goes first, then the walk it came
    // from, then the folder.
    std::unique_ptr<platform::CertificateStore> walk_;
    std::unique_ptr<platform::StoreCertificate> cert_;
};

TEST_P(DetachedSignature, VerifiesAndCarriesSha1TheSignerAloneAndThreeSignedAttributes) {
    // The length is given because a plain char pointer would end the string at the zero after
    // "binary".
    const std::string content("binary\0content\r\nwith every byte kept\xff", 38);
    // The clock is read on both sides of the signing, so the signing time must fall between the
    // two.
    const std::time_t before = std::time(nullptr);
    const std::vector<std::uint8_t> der = Sign(*cert_, content);
    const std::time_t after = std::time(nullptr);
    ASSERT_FALSE(der.empty());

    std::string output;
    EXPECT_TRUE(certfixtures::VerifyWithOpenSsl(der, content, store_.EntryPath("signer.pem"), output)) << output;
    // One extra byte must break verification; otherwise the success above would prove nothing
    // about the content.
    EXPECT_FALSE(certfixtures::VerifyWithOpenSsl(der, content + "!", store_.EntryPath("signer.pem"), output));

    const certfixtures::SignatureFacts facts = certfixtures::InspectSignature(der);
    ASSERT_TRUE(facts.parsed);
    EXPECT_TRUE(facts.detached);
    EXPECT_EQ(facts.certificate_count, 1);
    EXPECT_EQ(facts.signer_thumbprint, thumbprint_);
    EXPECT_EQ(facts.digest_algorithm, "SHA1");
    // Comparing whole vectors fixes the number as well: a fourth attribute would fail.
    EXPECT_EQ(facts.signed_attributes,
              (std::vector<std::string>{"contentType", "messageDigest", "signingTime"}));
    // UTCTime has whole seconds.
    EXPECT_GE(facts.signing_time, before - 1);
    EXPECT_LE(facts.signing_time, after + 1);
}

TEST_P(DetachedSignature, EmptyContentWithoutAPointerSigns) {
    // The empty string makes Sign pass a null pointer.
    const std::vector<std::uint8_t> der = Sign(*cert_, "");
    ASSERT_FALSE(der.empty());
    std::string output;
    EXPECT_TRUE(certfixtures::VerifyWithOpenSsl(der, "", store_.EntryPath("signer.pem"), output)) << output;
}

// Runs each test once with an RSA key and once with an EC key.
INSTANTIATE_TEST_SUITE_P(Keys, DetachedSignature, testing::Values(KeyKind::kRsa, KeyKind::kEc),
                         [](const auto& info) { return info.param == KeyKind::kRsa ? "Rsa" : "Ec"; });

}  // namespace
