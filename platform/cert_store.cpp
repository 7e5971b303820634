/*
 * Hands out the certificate store: from an opener installed for a scope, or from the configured
 * sources when there is none. The opener is one variable for the whole process, guarded by a
 * mutex.
 */
#include "platform/cert_store.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "certstore/my_store.h"
#include "certstore/store_settings.h"

namespace platform {
namespace {

std::mutex g_opener_mutex;
StoreOpener g_opener;

}  // namespace

bool DerSignature::CopyTo(std::uint8_t* out, std::size_t capacity) const {
    if (out == nullptr || capacity < der_.size()) return false;
    if (!der_.empty()) std::memcpy(out, der_.data(), der_.size());
    return true;
}

std::unique_ptr<DetachedSignature> StoreCertificate::SignDetachedHashed(const ContentHash&) const {
    return nullptr;
}

std::unique_ptr<CertificateStore> OpenMyStore() {
    StoreOpener opener;
    {
        std::lock_guard lock(g_opener_mutex);
        // Copied so that the opener runs with the mutex released; one that creates a
        // ScopedStoreOverride would otherwise lock it twice.
        opener = g_opener;
    }
    if (opener) return opener();
    return OpenSourcesStore(StoreSourceSettings());
}

ScopedStoreOverride::ScopedStoreOverride(StoreOpener opener) {
    std::lock_guard lock(g_opener_mutex);
    previous_ = std::exchange(g_opener, std::move(opener));
}

ScopedStoreOverride::~ScopedStoreOverride() {
    std::lock_guard lock(g_opener_mutex);
    // Nested overrides must end in reverse order, since each puts back the opener it found.
    g_opener = std::move(previous_);
}

std::string ThumbprintText(const Sha1Digest& digest) {
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        // Two digits and the terminating zero, which is not appended: byte 10 gives 0A.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%2.2X", static_cast<unsigned>(byte));
        text.append(pair, 2);
    }
    return text;
}

}  // namespace platform
