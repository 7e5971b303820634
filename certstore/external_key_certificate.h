#pragma once
// The common part of the entries whose key signs outside OpenSSL, in an NSS
// database or on a PKCS #11 token: OpenSSL reads the certificate and builds
// the SignedData around the signature that the key gives; nothing is known
// of the key but what the certificate's public key tells.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "certstore/cert_store.h"
#include "certstore/openssl_types.h"
#include "certstore/pkcs7_signer.h"

namespace certstore {

class ExternalKeyCertificate : public StoreCertificate {
public:
    explicit ExternalKeyCertificate(X509Ptr cert);

    std::optional<Sha1Digest> Sha1Hash() const final { return sha1_; }
    int VerifyTimeValidityNow() const final;
    SignResult SignDetached(const std::uint8_t* data, std::size_t size, SignatureForm form) const final;
    std::optional<SignResult> SignDetachedHashed(const ContentHash& content, SignatureForm form) const final;
    std::optional<std::size_t> MaxSignatureSize(SignatureForm form) const final;
    bool HasPrivateKey() const final { return true; }

protected:
    // Builds the DER SignedData with the signature that a signer gives.
    using BuildSignedData = std::function<base::Result<std::vector<std::uint8_t>>(const DigestSigner& signer)>;

    X509* Cert() const { return cert_.get(); }

    // Readies the key (logging in as needed) and calls `build` with a signer
    // for it: the signature, or why there is none (never kUnexplained: the
    // source knows what failed).
    virtual SignResult Sign(const BuildSignedData& build) const = 0;

private:
    X509Ptr cert_;
    std::optional<Sha1Digest> sha1_;
};

}  // namespace certstore
