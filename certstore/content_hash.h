#pragma once
// certstore::ContentHash: the digest (SHA-1 or SHA-256, as the signature
// form asks) of a content fed to it in pieces, the hash that a detached
// signature signs. A certificate can sign from the
// finished hash instead of from the content itself, so a large content can
// be hashed while it is still arriving.

#include <cstddef>
#include <cstdint>

#include "certstore/openssl_types.h"
#include "certstore/signature_form.h"

namespace certstore {

class ContentHash {
public:
    // The hash of an empty content, made with `algorithm`.
    explicit ContentHash(DigestAlgorithm algorithm = DigestAlgorithm::kSha1);
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    // Adds the next `size` bytes (data may be null when size is 0). False
    // when OpenSSL fails; the hash is then unusable until Restart.
    bool Update(const std::uint8_t* data, std::size_t size);
    // Back to the hash of an empty content, with the same algorithm or
    // with `algorithm`.
    void Restart();
    void Restart(DigestAlgorithm algorithm);
    DigestAlgorithm Algorithm() const { return algorithm_; }

    // True while every Update succeeded.
    bool Valid() const { return valid_; }
    // The number of bytes hashed.
    std::uint64_t Size() const { return size_; }
    // The digest's state after the last byte, for a signer to finish; null
    // when not Valid.
    const EVP_MD_CTX* State() const { return valid_ ? ctx_.get() : nullptr; }

private:
    EvpMdCtxPtr ctx_;
    DigestAlgorithm algorithm_;
    bool valid_ = false;
    std::uint64_t size_ = 0;
};

}  // namespace certstore
