/*
 * Computes the SHA-1 thumbprint of a certificate, with nullopt for a null certificate, a failed
 * digest or an unexpected length.
 */
#include "certstore/cert_sha1.h"

#include <openssl/evp.h>

namespace certstore {

std::optional<Sha1Digest> CertificateSha1(X509* cert) {
    if (cert == nullptr) return std::nullopt;
    Sha1Digest digest{};
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha1(), digest.data(), &length) != 1 || length != digest.size()) return std::nullopt;
    return digest;
}

}  // namespace certstore
