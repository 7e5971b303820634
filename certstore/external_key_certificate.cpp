#include "certstore/external_key_certificate.h"

#include "certstore/cert_sha1.h"
#include "certstore/cert_summary.h"
#include "certstore/content_hash.h"

namespace certstore {

ExternalKeyCertificate::ExternalKeyCertificate(X509Ptr cert)
    : cert_(std::move(cert)), sha1_(CertificateSha1(cert_.get())) {}

int ExternalKeyCertificate::VerifyTimeValidityNow() const { return ValidityNow(cert_.get()); }

std::optional<std::size_t> ExternalKeyCertificate::MaxSignatureSize(SignatureForm form) const {
    return DetachedPkcs7SizeBound(cert_.get(), form);
}

SignResult ExternalKeyCertificate::SignDetached(const std::uint8_t* data, std::size_t size,
                                                SignatureForm form) const {
    return Sign([this, data, size, form](const DigestSigner& signer) {
        return SignDetachedPkcs7(cert_.get(), signer, data, size, form);
    });
}

std::optional<SignResult> ExternalKeyCertificate::SignDetachedHashed(const ContentHash& content,
                                                                     SignatureForm form) const {
    // A hash that cannot be finished, or made with another digest, is no
    // reason to ask for a PIN: the caller signs the content itself instead.
    if (!content.Valid() || content.Algorithm() != DigestOf(form)) return std::nullopt;
    return Sign([this, &content, form](const DigestSigner& signer) {
        return SignDetachedPkcs7(cert_.get(), signer, content, form);
    });
}

}  // namespace certstore
