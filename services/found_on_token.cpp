/*
 * Keeps one thumbprint with its token, matched by exact text.
 */
#include "services/found_on_token.h"

void FoundOnToken::Remember(std::string_view thumbprint, std::string token) {
    thumbprint_ = thumbprint;
    token_ = std::move(token);
}

void FoundOnToken::Forget() {
    thumbprint_.clear();
    token_.reset();
}

const std::string* FoundOnToken::TokenOf(std::string_view thumbprint) const {
    // Without the token_ test, an empty thumbprint would match after Forget.
    return token_ && thumbprint_ == thumbprint ? &*token_ : nullptr;
}
