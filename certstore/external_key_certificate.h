#pragma once
// The common part of the entries whose key signs outside OpenSSL, in an NSS
// database or on a PKCS #11 token: OpenSSL reads the certificate and builds
// the SignedData around the signature that the key gives; nothing is known
// of the key but what the certificate's public key tells.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "certstore/cert_store.h"
#include "certstore/openssl_types.h"
#include "certstore/pkcs7_signer.h"

namespace certstore {

class ExternalKeyCertificate : public StoreCertificate {
public:
    explicit ExternalKeyCertificate(X509Ptr cert);

    std::optional<Sha1Digest> Sha1Hash() const final { return sha1_; }
    int VerifyTimeValidityNow() const final;
    std::unique_ptr<DetachedSignature> SignDetached(const std::uint8_t* data, std::size_t size) const final;
    std::unique_ptr<DetachedSignature> SignDetachedHashed(const ContentHash& content) const final;
    std::optional<std::size_t> MaxSignatureSize() const final;
    bool HasPrivateKey() const final { return true; }
    std::optional<SignRefusal> LastRefusal() const final { return refusal_; }

protected:
    // Builds the SignedData into `der` with the signature that a signer gives.
    using BuildSignedData = std::function<bool(const DigestSigner& signer, std::vector<std::uint8_t>& der)>;

    X509* Cert() const { return cert_.get(); }

    // Readies the key (logging in as needed) and calls `build` with a signer
    // for it; the signature, or null after Refuse.
    virtual std::unique_ptr<DetachedSignature> Sign(const BuildSignedData& build) const = 0;

    // Records why no signature is made; returns null.
    std::unique_ptr<DetachedSignature> Refuse(SignRefusal::Reason reason, std::string message) const;

private:
    std::unique_ptr<DetachedSignature> SignChecked(const BuildSignedData& build) const;

    X509Ptr cert_;
    std::optional<Sha1Digest> sha1_;
    mutable std::optional<SignRefusal> refusal_;
};

}  // namespace certstore
