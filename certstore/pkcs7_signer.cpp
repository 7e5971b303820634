#include "certstore/pkcs7_signer.h"

#include <algorithm>

#include <openssl/err.h>

#include "certstore/openssl_types.h"

namespace certstore {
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

// Puts the hash state of a content that was hashed elsewhere into the chain's
// digest filter, as if the content had been written through it.
bool TakeHash(BIO* chain, const ContentHash& content) {
    const EVP_MD_CTX* hashed = content.State();
    BIO* filter = BIO_find_type(chain, BIO_TYPE_MD);
    EVP_MD_CTX* ctx = nullptr;
    if (hashed == nullptr || filter == nullptr || BIO_get_md_ctx(filter, &ctx) != 1 || ctx == nullptr) return false;
    // Both must be SHA-1: the signer was set up for it, the content hashed with it.
    if (!EVP_MD_is_a(EVP_MD_CTX_get0_md(ctx), "SHA1") || !EVP_MD_is_a(EVP_MD_CTX_get0_md(hashed), "SHA1"))
        return false;
    return EVP_MD_CTX_copy_ex(ctx, hashed) == 1;
}

// `feed` puts the content through the digest chain it is given.
template <typename Feed>
bool Sign(X509* cert, EVP_PKEY* key, Feed feed, std::vector<std::uint8_t>& der) {
    if (cert == nullptr || key == nullptr) return false;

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
    if (!feed(chain.get())) return false;
    if (PKCS7_dataFinal(p7.get(), chain.get()) != 1) return false;

    const int length = i2d_PKCS7(p7.get(), nullptr);
    if (length <= 0) return false;
    der.resize(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    return i2d_PKCS7(p7.get(), &out) == length;
}

template <typename Feed>
bool SignClean(X509* cert, EVP_PKEY* key, Feed feed, std::vector<std::uint8_t>& der) {
    der.clear();
    const bool ok = Sign(cert, key, feed, der);
    if (!ok) der.clear();
    ERR_clear_error();
    return ok;
}

}  // namespace

bool SignDetachedPkcs7(X509* cert, EVP_PKEY* key, const std::uint8_t* data, std::size_t size,
                       std::vector<std::uint8_t>& der) {
    if (data == nullptr && size != 0) {
        der.clear();
        return false;
    }
    return SignClean(cert, key, [data, size](BIO* chain) { return WriteAll(chain, data, size); }, der);
}

bool SignDetachedPkcs7(X509* cert, EVP_PKEY* key, const ContentHash& content, std::vector<std::uint8_t>& der) {
    return SignClean(cert, key, [&content](BIO* chain) { return TakeHash(chain, content); }, der);
}

}  // namespace certstore
