/*
 * Holds the shared pieces of the store interface: delivering a finished DER signature, the default
 * answer for signing from a hash, and writing or comparing thumbprint texts.
 */
#include "certstore/cert_store.h"

#include <cstring>

namespace certstore {

bool DerSignature::CopyTo(std::uint8_t* out, std::size_t capacity) const {
    if (out == nullptr || capacity < der_.size()) return false;
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!der_.empty()) std::memcpy(out, der_.data(), der_.size());
    return true;
}

std::optional<SignResult> StoreCertificate::SignDetachedHashed(const ContentHash&, SignatureForm) const {
    return std::nullopt;
}

namespace {

// What "%2.2X" gives for each byte.
constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string ThumbprintText(const Sha1Digest& digest) {
    std::string text(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The high half of the byte goes first: 0xA3 as byte 1 puts 'A' at position 2 and '3' at
        // position 3.
        text[2 * i] = kHexDigits[digest[i] >> 4];
        text[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    return text;
}

bool ThumbprintTextIs(const Sha1Digest& digest, std::string_view text) {
    // Keeps the indexing below inside `text`. Lower-case digits do not match: "a3" is not "A3".
    if (text.size() != digest.size() * 2) return false;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (text[2 * i] != kHexDigits[digest[i] >> 4] || text[2 * i + 1] != kHexDigits[digest[i] & 0x0F]) return false;
    }
    return true;
}

}  // namespace certstore
