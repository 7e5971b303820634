#pragma once
// The forms a signature takes between a key that signs outside OpenSSL (an NSS
// database, a PKCS #11 token) and the SignerInfo that carries it: the
// DigestInfo that an RSA PKCS #1 v1.5 key signs, and the DER form of the raw
// ECDSA signature such keys give. OpenSSL does the encoding. (The form of the
// whole signature, chosen by a setting, is signature_form.h.)

#include <cstdint>
#include <span>
#include <vector>

#include <openssl/x509.h>

#include <openssl/evp.h>

#include "base/result.h"
#include "certstore/signature_form.h"

namespace certstore {

enum class SigningKeyKind { kRsa, kEc, kUnsupported };

// The kind of the key that belongs to `cert`, read from its public key.
SigningKeyKind KeyKindOf(X509* cert);

// OpenSSL's digest for `algorithm`.
const EVP_MD* DigestMd(DigestAlgorithm algorithm);

// The DER DigestInfo (the algorithm, the digest) that CKM_RSA_PKCS signs.
base::Result<std::vector<std::uint8_t>> DigestInfo(DigestAlgorithm algorithm, std::span<const std::uint8_t> digest);

// An ECDSA signature given as r and s of equal length, big-endian, one after
// the other (PKCS #11's form), as DER Ecdsa-Sig-Value.
base::Result<std::vector<std::uint8_t>> EcdsaRawToDer(std::span<const std::uint8_t> raw);

// What the raw mechanism of a key of `kind` signs for `digest`, made with
// `algorithm` (CKM_RSA_PKCS, CKM_ECDSA, NSS's PK11_Sign): the DigestInfo for
// RSA PKCS #1 v1.5, the digest itself for ECDSA.
base::Result<std::vector<std::uint8_t>> RawSigningInput(SigningKeyKind kind, DigestAlgorithm algorithm,
                                                        std::span<const std::uint8_t> digest);

// The value that the SignerInfo carries for the signature `raw` that such a
// mechanism gave: the same bytes for RSA, the DER form for ECDSA.
base::Result<std::vector<std::uint8_t>> SignerInfoValue(SigningKeyKind kind, std::vector<std::uint8_t> raw);

}  // namespace certstore
