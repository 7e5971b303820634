#pragma once
// The SHA-1 of a certificate's DER encoding: its thumbprint, the name the
// store and the broker know it by.

#include <optional>

#include <openssl/x509.h>

#include "certstore/cert_store.h"

namespace certstore {

// Nullopt when the certificate cannot be encoded.
std::optional<Sha1Digest> CertificateSha1(X509* cert);

}  // namespace certstore
