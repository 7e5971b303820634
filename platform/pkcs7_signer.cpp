#include "platform/pkcs7_signer.h"

#include <algorithm>
#include <climits>

#include <openssl/err.h>

#include "platform/openssl_types.h"

namespace platform {
namespace {

// Feeds the content through the digest chain; BIO_write takes an int length.
bool WriteAll(BIO* chain, const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    while (size > 0) {
        const int n = static_cast<int>(std::min(size, kChunk));
        if (BIO_write(chain, data, n) != n) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Sign(X509* cert, EVP_PKEY* key, const std::uint8_t* data, std::size_t size,
          std::vector<std::uint8_t>& der) {
    if (cert == nullptr || key == nullptr || (data == nullptr && size != 0)) return false;

    // PKCS7_NOSMIMECAP keeps the signed attributes to content type (added
    // here), message digest and signing time (added when the data is final).
    constexpr int kFlags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_PARTIAL | PKCS7_NOSMIMECAP;
    Pkcs7Ptr p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, kFlags));
    if (!p7) return false;
    if (PKCS7_sign_add_signer(p7.get(), cert, key, EVP_sha1(), kFlags) == nullptr) return false;

    // The content goes to a null sink behind the digest filter: hashed once,
    // never buffered.
    BioPtr sink(BIO_new(BIO_s_null()));
    if (!sink) return false;
    BioPtr chain(PKCS7_dataInit(p7.get(), sink.get()));
    if (!chain) return false;
    sink.release();  // now part of the chain
    if (!WriteAll(chain.get(), data, size)) return false;
    if (PKCS7_dataFinal(p7.get(), chain.get()) != 1) return false;

    const int length = i2d_PKCS7(p7.get(), nullptr);
    if (length <= 0) return false;
    der.resize(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    return i2d_PKCS7(p7.get(), &out) == length;
}

}  // namespace

bool SignDetachedPkcs7(X509* cert, EVP_PKEY* key, const std::uint8_t* data, std::size_t size,
                       std::vector<std::uint8_t>& der) {
    der.clear();
    const bool ok = Sign(cert, key, data, size, der);
    if (!ok) der.clear();
    ERR_clear_error();
    return ok;
}

}  // namespace platform
