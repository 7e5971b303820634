#pragma once
// Detached signatures made with OpenSSL: a DER SignedData (PKCS #7, which
// CMS keeps as it is) in one of the signature forms of signature_form.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/result.h"
#include "certstore/content_hash.h"
#include "certstore/signature_form.h"

namespace certstore {

// Signs `size` bytes at `data` (null allowed when size is 0) with `key`: the
// DER of a SignedData in `form` with detached content and `cert` as the only
// certificate (pkcs7-sha1: SHA-1, signed attributes content type, message
// digest and signing time, UTC now). The content is hashed in one pass,
// without being copied. Fails when OpenSSL does (the first error it queued
// goes to a trace line). The OpenSSL error queue is left clean either way.
base::Result<std::vector<std::uint8_t>> SignDetachedPkcs7(X509* cert, EVP_PKEY* key, const std::uint8_t* data,
                                                          std::size_t size, SignatureForm form);

// The same signature over a content that `content` has hashed already: the
// result is byte for byte what signing the content itself gives (apart from
// the signing time). Fails also when `content` is not a valid hash, or not
// one made with the form's digest.
base::Result<std::vector<std::uint8_t>> SignDetachedPkcs7(X509* cert, EVP_PKEY* key, const ContentHash& content,
                                                          SignatureForm form);

// A key that signs outside OpenSSL (an NSS database, a PKCS #11 token): given
// the digest of the DER-encoded signed attributes, made with `algorithm`, it
// gives the value that the SignerInfo carries (RSA: the PKCS #1 v1.5
// signature; ECDSA: the DER Ecdsa-Sig-Value), or fails when it cannot sign.
using DigestSigner = std::function<base::Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t> digest,
                                                                           DigestAlgorithm algorithm)>;

// The same SignedData as above, its signature made by `signer` for the key of
// `cert`: OpenSSL builds every part of it, the signer gives the signature.
base::Result<std::vector<std::uint8_t>> SignDetachedPkcs7(X509* cert, const DigestSigner& signer,
                                                          const std::uint8_t* data, std::size_t size,
                                                          SignatureForm form);
base::Result<std::vector<std::uint8_t>> SignDetachedPkcs7(X509* cert, const DigestSigner& signer,
                                                          const ContentHash& content, SignatureForm form);

// The DER length of that SignedData when the key of `cert` gives its longest
// signature (RSA: the modulus length, which every signature has; ECDSA: the
// longest DER form), so no signature made with the key in `form` is longer.
// Nothing is signed. Nullopt when the certificate's public key cannot be read.
std::optional<std::size_t> DetachedPkcs7SizeBound(X509* cert, SignatureForm form);

}  // namespace certstore
