#pragma once
// Detached PKCS #7 signatures made with OpenSSL.

#include <cstddef>
#include <cstdint>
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

}  // namespace certstore
