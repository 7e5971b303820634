/*
 * Keeps a secret in one fixed buffer inside the object and overwrites that buffer whole when the
 * secret is moved away, cleared or destroyed.
 */
#include "certstore/secret_text.h"

#include <cstring>

#include <openssl/crypto.h>

namespace certstore {

SecretText::~SecretText() { Clear(); }

SecretText::SecretText(SecretText&& other) noexcept : size_(other.size_) {
    std::memcpy(bytes_.data(), other.bytes_.data(), bytes_.size());
    other.Clear();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        std::memcpy(bytes_.data(), other.bytes_.data(), bytes_.size());
        size_ = other.size_;
        other.Clear();
    }
    return *this;
}

bool SecretText::Append(std::string_view text) {
    // size_ never exceeds kCapacity, so the subtraction cannot wrap: with 250 of 256 used, six
    // more bytes fit and seven are refused.
    if (text.size() > kCapacity - size_) return false;
    std::memcpy(bytes_.data() + size_, text.data(), text.size());
    size_ += text.size();
    bytes_[size_] = '\0';
    return true;
}

void SecretText::DropLineEnd() {
    if (size_ > 0 && bytes_[size_ - 1] == '\n') bytes_[--size_] = '\0';
    if (size_ > 0 && bytes_[size_ - 1] == '\r') bytes_[--size_] = '\0';
}

void SecretText::Clear() {
    // Unlike a plain memset before destruction, this is not optimised away; its zeros also restore
    // the terminator.
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
    size_ = 0;
}

}  // namespace certstore
