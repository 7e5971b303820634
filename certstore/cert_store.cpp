#include "certstore/cert_store.h"

#include <cstring>
#include <utility>

#include "base/process_wide.h"
#include "certstore/my_store.h"
#include "certstore/store_settings.h"

namespace certstore {
namespace {

base::ProcessWide<StoreOpener> g_opener;

}  // namespace

bool DerSignature::CopyTo(std::uint8_t* out, std::size_t capacity) const {
    if (out == nullptr || capacity < der_.size()) return false;
    if (!der_.empty()) std::memcpy(out, der_.data(), der_.size());
    return true;
}

std::unique_ptr<DetachedSignature> StoreCertificate::SignDetachedHashed(const ContentHash&) const {
    return nullptr;
}

std::unique_ptr<CertificateStore> OpenMyStore(std::string* why_not) {
    if (const StoreOpener opener = g_opener.Get()) {
        std::unique_ptr<CertificateStore> store = opener();
        if (!store && why_not != nullptr) *why_not = "it cannot be read";
        return store;
    }
    return OpenSourcesStore(StoreSourceSettings(), why_not);
}

StoreOpener SetStoreOpener(StoreOpener opener) { return g_opener.Exchange(std::move(opener)); }

namespace {

// What "%2.2X" gives for each byte.
constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string ThumbprintText(const Sha1Digest& digest) {
    std::string text(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = kHexDigits[digest[i] >> 4];
        text[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    return text;
}

bool ThumbprintTextIs(const Sha1Digest& digest, std::string_view text) {
    if (text.size() != digest.size() * 2) return false;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (text[2 * i] != kHexDigits[digest[i] >> 4] || text[2 * i + 1] != kHexDigits[digest[i] & 0x0F]) return false;
    }
    return true;
}

}  // namespace certstore
