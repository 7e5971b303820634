#include "certstore/external_key_certificate.h"

#include "certstore/cert_sha1.h"
#include "certstore/cert_summary.h"
#include "certstore/content_hash.h"

namespace certstore {

ExternalKeyCertificate::ExternalKeyCertificate(X509Ptr cert)
    : cert_(std::move(cert)), sha1_(CertificateSha1(cert_.get())) {}

int ExternalKeyCertificate::VerifyTimeValidityNow() const { return ValidityNow(cert_.get()); }

std::optional<std::size_t> ExternalKeyCertificate::MaxSignatureSize() const {
    return DetachedPkcs7SizeBound(cert_.get());
}

SignResult ExternalKeyCertificate::SignDetached(const std::uint8_t* data, std::size_t size) const {
    return Sign([this, data, size](const DigestSigner& signer) {
        return SignDetachedPkcs7(cert_.get(), signer, data, size);
    });
}

std::optional<SignResult> ExternalKeyCertificate::SignDetachedHashed(const ContentHash& content) const {
    // A hash that cannot be finished is no reason to ask for a PIN: the
    // caller signs the content itself instead.
    if (!content.Valid()) return std::nullopt;
    return Sign([this, &content](const DigestSigner& signer) {
        return SignDetachedPkcs7(cert_.get(), signer, content);
    });
}

}  // namespace certstore
