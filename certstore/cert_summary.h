#pragma once
// What every source of the store tells about a certificate, read from the
// certificate itself with OpenSSL: its validity now and what a person needs
// to tell it apart from others.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "certstore/cert_store.h"

namespace certstore {

// -1 not yet valid, 0 valid, 1 expired (or the period cannot be read), now.
int ValidityNow(X509* cert);

// Subject and issuer (each whole, and its common name and organisation),
// validity period and the type of `key` (e.g. "RSA-2048", "EC P-256"; the certificate's
// public key tells it for a key that stays in its token). The other fields
// are left for the source to fill in.
CertificateSummary SummarizeCertificate(X509* cert, EVP_PKEY* key);

// What signing needs, for people ("nothing", "the token PIN", ...) and as one
// word for scripts ("none", "token-pin", ...).
std::string SigningNeedsText(SigningNeeds needs);
std::string SigningNeedsWord(SigningNeeds needs);

}  // namespace certstore
