#include "certstore/external_key_certificate.h"

#include "certstore/cert_sha1.h"
#include "certstore/cert_summary.h"

namespace certstore {

ExternalKeyCertificate::ExternalKeyCertificate(X509Ptr cert)
    : cert_(std::move(cert)), sha1_(CertificateSha1(cert_.get())) {}

int ExternalKeyCertificate::VerifyTimeValidityNow() const { return ValidityNow(cert_.get()); }

std::optional<std::size_t> ExternalKeyCertificate::MaxSignatureSize() const {
    return DetachedPkcs7SizeBound(cert_.get());
}

std::unique_ptr<DetachedSignature> ExternalKeyCertificate::SignDetached(const std::uint8_t* data,
                                                                        std::size_t size) const {
    return SignChecked([this, data, size](const DigestSigner& signer, std::vector<std::uint8_t>& der) {
        return SignDetachedPkcs7(cert_.get(), signer, data, size, der);
    });
}

std::unique_ptr<DetachedSignature> ExternalKeyCertificate::SignDetachedHashed(const ContentHash& content) const {
    refusal_.reset();
    // A hash that cannot be finished is no reason to ask for a PIN: the
    // caller signs the content itself instead.
    if (!content.Valid()) return nullptr;
    return SignChecked([this, &content](const DigestSigner& signer, std::vector<std::uint8_t>& der) {
        return SignDetachedPkcs7(cert_.get(), signer, content, der);
    });
}

std::unique_ptr<DetachedSignature> ExternalKeyCertificate::SignChecked(const BuildSignedData& build) const {
    refusal_.reset();
    std::unique_ptr<DetachedSignature> signature = Sign(build);
    if (signature) {
        refusal_.reset();
    } else if (!refusal_) {
        // Every failure past this point is final: a second try could ask
        // for the PIN again.
        refusal_ = SignRefusal{SignRefusal::Reason::kFailed, "The signature could not be made. Nothing was signed."};
    }
    return signature;
}

std::unique_ptr<DetachedSignature> ExternalKeyCertificate::Refuse(SignRefusal::Reason reason,
                                                                  std::string message) const {
    refusal_ = SignRefusal{reason, std::move(message)};
    return nullptr;
}

}  // namespace certstore
