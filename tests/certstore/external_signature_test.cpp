// The SignedData built around a signature made outside OpenSSL (as NSS
// databases and tokens give it) against the one that OpenSSL signs itself, and
// the size that the SignData reply announces for it, in every signature form.
#include "certstore/pkcs7_signer.h"

#include <algorithm>
#include <cctype>
#include <tuple>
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

using certstore::SignatureForm;

// Signs the digest with an OpenSSL key as a token would: PKCS #1 v1.5 over
// the DigestInfo of the digest's algorithm, or DER ECDSA.
certstore::DigestSigner SignerFor(EVP_PKEY* key) {
    // The lambda keeps the bare key pointer, so the key has to outlive the signer. In these tests
    // the fixture's made_ owns it until the test ends.
    return [key](std::span<const std::uint8_t> digest,
                 certstore::DigestAlgorithm algorithm) -> base::Result<std::vector<std::uint8_t>> {
        std::unique_ptr<EVP_PKEY_CTX, certstore::OpenSslDeleter<EVP_PKEY_CTX_free>> ctx(EVP_PKEY_CTX_new(key, nullptr));
        std::size_t length = 0;
        const auto failed = base::Fail("the test key could not sign");
        const EVP_MD* md = algorithm == certstore::DigestAlgorithm::kSha256 ? EVP_sha256() : EVP_sha1();
        // Nothing is hashed here, because the digest arrives ready made. Naming the digest lets
        // OpenSSL check its length and, for RSA, put the matching DigestInfo in front of it.
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1)
            return failed;
        // Padding exists only for RSA; for an EC key the first condition is false and the call is
        // skipped.
        if (EVP_PKEY_is_a(key, "RSA") && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) return failed;
        // Called without a buffer, this gives the largest size the signature can have.
        if (EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) != 1) return failed;
        std::vector<std::uint8_t> signature(length);
        if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()) != 1) return failed;
        // The second call sets length to the bytes really written. A DER ECDSA signature can be
        // shorter than the maximum, and the unused tail must not become part of it.
        signature.resize(length);
        return signature;
    };
}

// Runs each test for six combinations, two kinds of key by three signature forms, with a fresh
// self-signed certificate for each. made_ owns both certificate and key for the length of a test.
class ExternalSignature : public testing::TestWithParam<std::tuple<KeyKind, SignatureForm>> {
protected:
    void SetUp() override {
        base::Result<storetool::MadeCert> made = storetool::MakeSelfSignedCert(qs_test::ValidCert(std::get<0>(GetParam())));
        ASSERT_TRUE(made) << made.error().text;
        made_ = std::move(*made);
        // The form check in the first test takes the certificate as a file path, so it is written
        // out here.
        qs_test::WriteTextFile(cert_path_, qs_test::CertPem(made_.cert.get()));
    }

    storetool::MadeCert made_;
    const KeyKind kind_ = std::get<0>(GetParam());
    const SignatureForm form_ = std::get<1>(GetParam());
    qs_test::TempFolder folder_;
    // Built from folder_, so it has to stay declared after it: members are initialized in the
    // order of declaration.
    std::string cert_path_ = (folder_.Path() / "cert.pem").string();
};

TEST_P(ExternalSignature, MakesTheSignedDataThatOpenSslMakesWithItsOwnKey) {
    const std::string content = "%PDF-1.7 the byte ranges of a document";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    const auto signed_outside =
        certstore::SignDetachedPkcs7(made_.cert.get(), SignerFor(made_.key.get()), bytes, content.size(), form_);
    const auto signed_inside =
        certstore::SignDetachedPkcs7(made_.cert.get(), made_.key.get(), bytes, content.size(), form_);
    // The hash must use the digest that the form asks for; the next test shows that any other is
    // refused.
    certstore::ContentHash hash(certstore::DigestOf(form_));
    ASSERT_TRUE(hash.Update(bytes, content.size()));
    const auto signed_from_hash =
        certstore::SignDetachedPkcs7(made_.cert.get(), SignerFor(made_.key.get()), hash, form_);
    ASSERT_TRUE(signed_outside && signed_inside && signed_from_hash);
    const std::vector<std::uint8_t>& external = *signed_outside;
    const std::vector<std::uint8_t>& internal = *signed_inside;
    const std::vector<std::uint8_t>& from_hash = *signed_from_hash;

    // Each signature is checked by itself first, because ECDSA signatures over the same content
    // normally differ and cannot be compared byte for byte.
    for (const auto* der : {&external, &internal, &from_hash})
        EXPECT_EQ(qs_test::SignatureFormProblem(*der, content, cert_path_, form_), "");
    EXPECT_EQ(qs_test::InspectSignature(external).signer_thumbprint,
              qs_test::InspectSignature(internal).signer_thumbprint);
    if (kind_ == KeyKind::kRsa) {
        // The length of an RSA signature is fixed by its modulus, so the sizes must agree even
        // when the signing times differ. A DER ECDSA signature has no such fixed length.
        EXPECT_EQ(external.size(), internal.size());
        // PKCS #1 v1.5 is deterministic: without a signing time the three
        // roads give the same bytes.
        if (form_ == SignatureForm::kCadesSha256) {
            EXPECT_EQ(external, internal);
            EXPECT_EQ(from_hash, internal);
        }
    }
}

TEST_P(ExternalSignature, AHashMadeWithAnotherDigestDoesNotSign) {
    // Picks whichever of the two digests the form does not use.
    const certstore::DigestAlgorithm other = certstore::DigestOf(form_) == certstore::DigestAlgorithm::kSha1
                                                 ? certstore::DigestAlgorithm::kSha256
                                                 : certstore::DigestAlgorithm::kSha1;
    certstore::ContentHash hash(other);
    // The refusal has to come both with a key that OpenSSL holds and with an outside signer, so
    // both overloads are called.
    EXPECT_FALSE(certstore::SignDetachedPkcs7(made_.cert.get(), made_.key.get(), hash, form_));
    EXPECT_FALSE(certstore::SignDetachedPkcs7(made_.cert.get(), SignerFor(made_.key.get()), hash, form_));
}

TEST_P(ExternalSignature, SizeBoundIsTheLongestSignatureTheKeyMakes) {
    // The bound is worked out from the certificate and the form alone, without the private key or
    // a signature.
    const std::optional<std::size_t> bound = certstore::DetachedPkcs7SizeBound(made_.cert.get(), form_);
    ASSERT_TRUE(bound);
    // An ECDSA signature is shorter by a byte or two when r or s is short.
    std::size_t longest = 0;
    // RSA gives the same length every time, but ECDSA reaches its longest form only when r and s
    // both have full length. On a curve such as P-256 that is about one signature in four, so the
    // chance that 200 all miss it is 0.75^200, about 1e-25.
    for (int i = 0; i < 200; ++i) {
        const std::string content = "content " + std::to_string(i);
        const auto der = certstore::SignDetachedPkcs7(made_.cert.get(), made_.key.get(),
                                                      reinterpret_cast<const std::uint8_t*>(content.data()),
                                                      content.size(), form_);
        ASSERT_TRUE(der) << der.error().text;
        EXPECT_LE(der->size(), *bound);
        longest = std::max(longest, der->size());
    }
    EXPECT_EQ(longest, *bound) << "the bound is reached, so it reserves nothing in vain";
}

TEST_P(ExternalSignature, ASignerThatFailsGivesNothing) {
    const certstore::DigestSigner fails = [](std::span<const std::uint8_t>,
                                             certstore::DigestAlgorithm) -> base::Result<std::vector<std::uint8_t>> {
        return base::Fail("the token was taken away");
    };
    // The failure comes from the signer and not from the content, so no content is needed. The
    // signer's own message must come first in the error, though more text may follow it.
    const auto der = certstore::SignDetachedPkcs7(made_.cert.get(), fails, nullptr, 0, form_);
    ASSERT_FALSE(der);
    EXPECT_TRUE(der.error().text.starts_with("the token was taken away")) << der.error().text;
}

INSTANTIATE_TEST_SUITE_P(KeysAndForms, ExternalSignature,
                         testing::Combine(testing::Values(KeyKind::kRsa, KeyKind::kEc),
                                          testing::Values(SignatureForm::kPkcs7Sha1, SignatureForm::kPkcs7Sha256,
                                                          SignatureForm::kCadesSha256)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param) == KeyKind::kRsa ? "Rsa_" : "Ec_";
                             // The form's name may hold characters that GoogleTest does not allow
                             // in a test name, so only letters and digits are kept. The cast
                             // matters because isalnum is undefined for negative char values.
                             for (const char c : certstore::SignatureFormName(std::get<1>(info.param)))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
