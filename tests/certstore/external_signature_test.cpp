// The SignedData built around a signature made outside OpenSSL (as NSS
// databases and tokens give it) against the one that OpenSSL signs itself, and
// the size that the SignData reply announces for it.
#include "certstore/pkcs7_signer.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "tests/support/cert_fixtures.h"
#include "tests/support/env_override.h"
#include "tests/support/token_fixtures.h"

namespace {

using storetool::KeyKind;

// Signs the digest with an OpenSSL key as a token would: PKCS #1 v1.5 over
// the SHA-1 DigestInfo, or DER ECDSA.
certstore::DigestSigner SignerFor(EVP_PKEY* key) {
    return [key](std::span<const std::uint8_t> digest) -> base::Result<std::vector<std::uint8_t>> {
        std::unique_ptr<EVP_PKEY_CTX, certstore::OpenSslDeleter<EVP_PKEY_CTX_free>> ctx(EVP_PKEY_CTX_new(key, nullptr));
        std::size_t length = 0;
        const auto failed = base::Fail("the test key could not sign");
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) != 1)
            return failed;
        if (EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) return failed;
        if (EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) != 1) return failed;
        std::vector<std::uint8_t> signature(length);
        if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()) != 1) return failed;
        signature.resize(length);
        return signature;
    };
}

class ExternalSignature : public testing::TestWithParam<KeyKind> {
protected:
    void SetUp() override {
        base::Result<storetool::MadeCert> made = storetool::MakeSelfSignedCert(qs_test::ValidCert(GetParam()));
        ASSERT_TRUE(made) << made.error().text;
        made_ = std::move(*made);
        qs_test::WriteTextFile(cert_path_, qs_test::CertPem(made_.cert.get()));
    }

    bool Verifies(const std::vector<std::uint8_t>& der, const std::string& content) const {
        std::string output;
        const bool ok = qs_test::VerifyWithOpenSsl(der, content, cert_path_, output);
        EXPECT_TRUE(ok) << output;
        return ok;
    }

    storetool::MadeCert made_;
    qs_test::TempFolder folder_;
    std::string cert_path_ = (folder_.Path() / "cert.pem").string();
};

TEST_P(ExternalSignature, MakesTheSignedDataThatOpenSslMakesWithItsOwnKey) {
    const std::string content = "%PDF-1.7 the byte ranges of a document";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    const auto signed_outside =
        certstore::SignDetachedPkcs7(made_.cert.get(), SignerFor(made_.key.get()), bytes, content.size());
    const auto signed_inside = certstore::SignDetachedPkcs7(made_.cert.get(), made_.key.get(), bytes, content.size());
    certstore::ContentHash hash;
    ASSERT_TRUE(hash.Update(bytes, content.size()));
    const auto signed_from_hash = certstore::SignDetachedPkcs7(made_.cert.get(), SignerFor(made_.key.get()), hash);
    ASSERT_TRUE(signed_outside && signed_inside && signed_from_hash);
    const std::vector<std::uint8_t>& external = *signed_outside;
    const std::vector<std::uint8_t>& internal = *signed_inside;
    const std::vector<std::uint8_t>& from_hash = *signed_from_hash;

    for (const auto* der : {&external, &internal, &from_hash}) Verifies(*der, content);
    const qs_test::SignatureFacts outside = qs_test::InspectSignature(external);
    const qs_test::SignatureFacts inside = qs_test::InspectSignature(internal);
    EXPECT_TRUE(outside.detached);
    EXPECT_EQ(outside.certificate_count, 1);
    EXPECT_EQ(outside.digest_algorithm, "SHA1");
    EXPECT_EQ(outside.signed_attributes, inside.signed_attributes);
    EXPECT_EQ(outside.signer_thumbprint, inside.signer_thumbprint);
    if (GetParam() == KeyKind::kRsa) {
        EXPECT_EQ(external.size(), internal.size());
    }
}

TEST_P(ExternalSignature, SizeBoundIsTheLongestSignatureTheKeyMakes) {
    const std::optional<std::size_t> bound = certstore::DetachedPkcs7SizeBound(made_.cert.get());
    ASSERT_TRUE(bound);
    // An ECDSA signature is shorter by a byte or two when r or s is short.
    std::size_t longest = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string content = "content " + std::to_string(i);
        const auto der = certstore::SignDetachedPkcs7(made_.cert.get(), made_.key.get(),
                                                      reinterpret_cast<const std::uint8_t*>(content.data()),
                                                      content.size());
        ASSERT_TRUE(der) << der.error().text;
        EXPECT_LE(der->size(), *bound);
        longest = std::max(longest, der->size());
    }
    EXPECT_EQ(longest, *bound) << "the bound is reached, so it reserves nothing in vain";
}

TEST_P(ExternalSignature, ASignerThatFailsGivesNothing) {
    const certstore::DigestSigner fails = [](std::span<const std::uint8_t>) -> base::Result<std::vector<std::uint8_t>> {
        return base::Fail("the token was taken away");
    };
    const auto der = certstore::SignDetachedPkcs7(made_.cert.get(), fails, nullptr, 0);
    ASSERT_FALSE(der);
    EXPECT_TRUE(der.error().text.starts_with("the token was taken away")) << der.error().text;
}

INSTANTIATE_TEST_SUITE_P(Keys, ExternalSignature, testing::Values(KeyKind::kRsa, KeyKind::kEc),
                         [](const auto& info) { return info.param == KeyKind::kRsa ? "Rsa" : "Ec"; });

}  // namespace
