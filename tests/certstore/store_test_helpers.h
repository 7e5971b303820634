#pragma once
// Shared by the tests of the store's sources: walking a store, and signing
// with an entry and checking the signature with openssl.

#include <memory>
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

// Signs `content` with `cert`; the DER, empty when no signature was made.
inline std::vector<std::uint8_t> Sign(const certstore::StoreCertificate& cert, const std::string& content) {
    const auto signature =
        cert.SignDetached(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    if (!signature) return {};
    std::vector<std::uint8_t> der(signature->Size());
    EXPECT_TRUE(signature->CopyTo(der.data(), der.size()));
    return der;
}

// Signs and checks the signature with openssl against the certificate file;
// also that it is no longer than the entry announced.
inline void ExpectSignsVerifiably(const certstore::StoreCertificate& cert, const std::string& cert_path) {
    const std::string content = "content signed by " + Thumbprint(cert);
    const std::vector<std::uint8_t> der = Sign(cert, content);
    ASSERT_FALSE(der.empty()) << (cert.LastRefusal() ? cert.LastRefusal()->message : "no signature");
    std::string output;
    EXPECT_TRUE(qs_test::VerifyWithOpenSsl(der, content, cert_path, output)) << output;
    EXPECT_EQ(qs_test::InspectSignature(der).signer_thumbprint, Thumbprint(cert));
    ASSERT_TRUE(cert.MaxSignatureSize());
    EXPECT_LE(der.size(), *cert.MaxSignatureSize());
    EXPECT_FALSE(cert.LastRefusal());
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
