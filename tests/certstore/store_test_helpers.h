#pragma once
// Shared by the tests of the store's sources: walking a store, and signing
// with an entry and checking the signature with openssl.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "certstore/cert_store.h"
#include "tests/support/cert_fixtures.h"

namespace qs_test {

inline std::vector<std::unique_ptr<certstore::StoreCertificate>> Walk(certstore::CertificateStore& store) {
    std::vector<std::unique_ptr<certstore::StoreCertificate>> entries;
    while (auto cert = store.Next()) entries.push_back(std::move(cert));
    return entries;
}

inline std::string Thumbprint(const certstore::StoreCertificate& cert) {
    const auto hash = cert.Sha1Hash();
    return hash ? certstore::ThumbprintText(*hash) : std::string();
}

// The entry with this thumbprint, or null.
inline certstore::StoreCertificate* Find(const std::vector<std::unique_ptr<certstore::StoreCertificate>>& entries,
                                        const std::string& thumbprint) {
    for (const auto& entry : entries)
        if (Thumbprint(*entry) == thumbprint) return entry.get();
    return nullptr;
}

// Signs `content` with `cert`: the signature, or why there is none.
inline certstore::SignResult Sign(const certstore::StoreCertificate& cert, const std::string& content,
                                  certstore::SignatureForm form = certstore::SignatureForm::kPkcs7Sha1) {
    return cert.SignDetached(reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), form);
}

// Why signing `content` with `cert` made no signature; nullopt when it made one.
inline std::optional<certstore::SignRefusal> Refusal(const certstore::StoreCertificate& cert,
                                                     const std::string& content) {
    const certstore::SignResult signature = Sign(cert, content);
    if (signature) return std::nullopt;
    return signature.error();
}

inline constexpr certstore::SignatureForm kAllForms[] = {certstore::SignatureForm::kPkcs7Sha1,
                                                         certstore::SignatureForm::kPkcs7Sha256,
                                                         certstore::SignatureForm::kCadesSha256};

// Signs in `form` and checks the signature with openssl against the
// certificate file, and its shape (SignatureFormProblem); also that it is no
// longer than the entry announced for the form.
inline void ExpectSignsVerifiably(const certstore::StoreCertificate& cert, const std::string& cert_path,
                                  certstore::SignatureForm form = certstore::SignatureForm::kPkcs7Sha1) {
    const std::string content = "content signed by " + Thumbprint(cert);
    const certstore::SignResult signature = Sign(cert, content, form);
    ASSERT_TRUE(signature) << signature.error().message;
    std::vector<std::uint8_t> der((*signature)->Size());
    ASSERT_TRUE((*signature)->CopyTo(der.data(), der.size()));
    EXPECT_EQ(qs_test::SignatureFormProblem(der, content, cert_path, form), "");
    EXPECT_EQ(qs_test::InspectSignature(der).signer_thumbprint, Thumbprint(cert));
    ASSERT_TRUE(cert.MaxSignatureSize(form));
    EXPECT_LE(der.size(), *cert.MaxSignatureSize(form));
}

// What a source tells of a self-signed certificate of `subject` ("CN=..,O=..")
// with a key of `key_type`: the names of subject and issuer, the period.
inline void ExpectDescribed(const certstore::CertificateSummary& summary, const std::string& common_name,
                            const std::string& organization, const std::string& key_type) {
    EXPECT_EQ(summary.subject, "CN=" + common_name + ", O=" + organization);
    EXPECT_EQ(summary.common_name, common_name);
    EXPECT_EQ(summary.organization, organization);
    EXPECT_EQ(summary.issuer, summary.subject);
    EXPECT_EQ(summary.issuer_common_name, common_name);
    EXPECT_EQ(summary.issuer_organization, organization);
    EXPECT_FALSE(summary.not_before.empty());
    EXPECT_LT(summary.not_before, summary.not_after);
    EXPECT_EQ(summary.key_type, key_type);
}

}  // namespace qs_test
