#include "certstore/cert_store.h"

#include <cstdio>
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

std::string ThumbprintText(const Sha1Digest& digest) {
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%2.2X", static_cast<unsigned>(byte));
        text.append(pair, 2);
    }
    return text;
}

}  // namespace certstore
