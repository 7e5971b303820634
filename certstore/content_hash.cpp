/*
 * Keeps a running digest of a content fed in pieces, where a failure makes the hash invalid until
 * a Restart succeeds.
 */
#include "certstore/content_hash.h"

#include <openssl/err.h>

#include "certstore/signature_forms.h"

namespace certstore {

ContentHash::ContentHash(DigestAlgorithm algorithm) : ctx_(EVP_MD_CTX_new()), algorithm_(algorithm) { Restart(); }

void ContentHash::Restart(DigestAlgorithm algorithm) {
    algorithm_ = algorithm;
    Restart();
}

void ContentHash::Restart() {
    size_ = 0;
    // The one context is reused by each Restart. If the constructor could not allocate it, it
    // stays null and the hash stays invalid.
    valid_ = ctx_ != nullptr && EVP_DigestInit_ex(ctx_.get(), DigestMd(algorithm_), nullptr) == 1;
    if (!valid_) ERR_clear_error();
}

bool ContentHash::Update(const std::uint8_t* data, std::size_t size) {
    if (!valid_) return false;
    // Comes before the null check, so an empty piece with null data is accepted.
    if (size == 0) return true;
    if (data == nullptr || EVP_DigestUpdate(ctx_.get(), data, size) != 1) {
        valid_ = false;
        ERR_clear_error();
        return false;
    }
    size_ += size;
    return true;
}

}  // namespace certstore
