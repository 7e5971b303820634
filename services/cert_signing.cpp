#include "services/cert_signing.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "certstore/cert_store.h"
#include "desktop/notice.h"

char SelectedThumbprint[50] = {};

namespace {

// The fixed content whose signature SignData measures: 16 digits and the
// terminating zero byte.
constexpr char kDummyContent[] = "1234567890123456";
static_assert(sizeof kDummyContent == 17);

void Notify(const char* text, unsigned style) { desktop::ShowNotice(text, kSigningNoticeCaption, style); }

// Walks the store up to the first certificate whose thumbprint text equals
// `wanted` exactly (case-sensitive). `before_each` runs before each certificate
// is examined; certificates whose hash cannot be read never match.
template <typename BeforeEach>
std::unique_ptr<certstore::StoreCertificate> FindByThumbprint(certstore::CertificateStore& store,
                                                             std::string_view wanted, BeforeEach before_each) {
    while (std::unique_ptr<certstore::StoreCertificate> cert = store.Next()) {
        before_each();
        const std::optional<certstore::Sha1Digest> hash = cert->Sha1Hash();
        if (hash && certstore::ThumbprintText(*hash) == wanted) return cert;
    }
    return nullptr;
}

}  // namespace

void SignDummyCertInto(const char* thumbprint, std::uint8_t& bCertTimeInvalid, std::uint32_t& cbSignBlob) {
    std::unique_ptr<certstore::CertificateStore> store = certstore::OpenMyStore();
    if (!store) {
        Notify("The Certificate MY store could not be opened.", desktop::kNoticeIconInformation);
        return;
    }
    const std::string_view wanted = thumbprint != nullptr ? thumbprint : "";
    std::unique_ptr<certstore::StoreCertificate> cert =
        FindByThumbprint(*store, wanted, [&cbSignBlob] { cbSignBlob = 0; });
    if (!cert) return;

    bCertTimeInvalid = 0;
    if (cert->VerifyTimeValidityNow() != 0) {
        bCertTimeInvalid = 1;
        return;
    }
    // Only the size is wanted; a failure leaves cbSignBlob at 0.
    const std::unique_ptr<certstore::DetachedSignature> signature =
        cert->SignDetached(reinterpret_cast<const std::uint8_t*>(kDummyContent), sizeof kDummyContent);
    if (signature && signature->Size() <= std::numeric_limits<std::uint32_t>::max())
        cbSignBlob = static_cast<std::uint32_t>(signature->Size());
}

void SignCertificateInto(const std::uint8_t* data, std::uint32_t size, std::uint32_t& cbSignBlob,
                         std::unique_ptr<std::uint8_t[]>& pbSignBlob, const certstore::ContentHash* hashed) {
    std::unique_ptr<certstore::CertificateStore> store = certstore::OpenMyStore();
    if (!store) {
        Notify("Unable to open Certificate Store", desktop::kNoticeOk);
        return;
    }
    const std::string_view wanted(SelectedThumbprint, strnlen(SelectedThumbprint, sizeof SelectedThumbprint));
    std::unique_ptr<certstore::StoreCertificate> cert = FindByThumbprint(*store, wanted, [] {});
    if (!cert) return;

    // The size query makes the whole signature (the content is hashed once);
    // signing into the block then delivers exactly those bytes.
    std::unique_ptr<certstore::DetachedSignature> signature;
    if (hashed != nullptr) signature = cert->SignDetachedHashed(*hashed);
    if (!signature) signature = cert->SignDetached(data, size);
    if (!signature || signature->Size() > std::numeric_limits<std::uint32_t>::max()) {
        Notify("Size of Sign Blob failed", desktop::kNoticeOk);
        return;
    }
    cbSignBlob = static_cast<std::uint32_t>(signature->Size());

    try {
        pbSignBlob = std::make_unique<std::uint8_t[]>(cbSignBlob);  // zero-filled
    } catch (const std::bad_alloc&) {
        Notify("Memory allocation for Sign Blob failed", desktop::kNoticeOk);
        return;
    }

    if (!signature->CopyTo(pbSignBlob.get(), cbSignBlob)) {
        Notify("Getting Sign Blob failed", desktop::kNoticeOk);
        // A zero-filled block is no signature: reply as for every other failure.
        pbSignBlob.reset();
        cbSignBlob = 0;
        return;
    }
    cbSignBlob = static_cast<std::uint32_t>(signature->Size());
}
