#pragma once
// Detached PKCS #7 signatures made with OpenSSL.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "certstore/content_hash.h"

namespace certstore {

// Signs `size` bytes at `data` (null allowed when size is 0) with `key` and
// writes a DER PKCS #7 SignedData into `der`: detached content, SHA-1 digest,
// `cert` as the only certificate, signed attributes content type, message
// digest and signing time (UTC now). The content is hashed in one pass, without
// being copied. False when OpenSSL fails; `der` is then empty. The OpenSSL error
// queue is left clean either way.
bool SignDetachedPkcs7(X509* cert, EVP_PKEY* key, const std::uint8_t* data, std::size_t size,
                       std::vector<std::uint8_t>& der);

// The same signature over a content that `content` has hashed already: the
// result is byte for byte what signing the content itself gives (apart from
// the signing time). False also when `content` is not a valid hash.
bool SignDetachedPkcs7(X509* cert, EVP_PKEY* key, const ContentHash& content, std::vector<std::uint8_t>& der);

// A key that signs outside OpenSSL (an NSS database, a PKCS #11 token): given
// the SHA-1 digest of the DER-encoded signed attributes, it puts into
// `signature` the value that the SignerInfo carries (RSA: the PKCS #1 v1.5
// signature; ECDSA: the DER Ecdsa-Sig-Value). False when it cannot sign.
using DigestSigner =
    std::function<bool(std::span<const std::uint8_t> digest, std::vector<std::uint8_t>& signature)>;

// The same SignedData as above, its signature made by `signer` for the key of
// `cert`: OpenSSL builds every part of it, the signer gives the signature.
bool SignDetachedPkcs7(X509* cert, const DigestSigner& signer, const std::uint8_t* data, std::size_t size,
                       std::vector<std::uint8_t>& der);
bool SignDetachedPkcs7(X509* cert, const DigestSigner& signer, const ContentHash& content,
                       std::vector<std::uint8_t>& der);

// The DER length of that SignedData when the key of `cert` gives its longest
// signature (RSA: the modulus length, which every signature has; ECDSA: the
// longest DER form), so no signature made with the key is longer. Nothing is
// signed. Nullopt when the certificate's public key cannot be read.
std::optional<std::size_t> DetachedPkcs7SizeBound(X509* cert);

}  // namespace certstore
