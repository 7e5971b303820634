#include "services/cert_signing.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>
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

void Notify(std::string_view text, unsigned style) { desktop::ShowNotice(text, kSigningNoticeCaption, style); }

// Where SignDummyCert last found the chosen certificate, when a token holds
// it: a SignCert that no longer finds it can then tell the user why.
struct FoundOnToken {
    std::string thumbprint;
    std::string token;  // "token “LABEL”: OBJECT"
};
std::optional<FoundOnToken> g_found_on_token;

void RememberWhereFound(std::string_view thumbprint, const certstore::StoreCertificate* cert) {
    g_found_on_token.reset();
    if (cert == nullptr) return;
    const certstore::CertificateSummary summary = cert->Describe();
    if (summary.removable) g_found_on_token = FoundOnToken{std::string(thumbprint), summary.origin};
}

// Walks the store up to the first certificate whose thumbprint text equals
// `wanted` exactly (case-sensitive). `before_each` runs before each certificate
// is examined; certificates whose hash cannot be read never match.
template <typename BeforeEach>
std::unique_ptr<certstore::StoreCertificate> FindByThumbprint(certstore::CertificateStore& store,
                                                             std::string_view wanted, BeforeEach before_each) {
    while (std::unique_ptr<certstore::StoreCertificate> cert = store.Next()) {
        before_each();
        const std::optional<certstore::Sha1Digest> hash = cert->Sha1Hash();
        if (hash && certstore::ThumbprintTextIs(*hash, wanted)) return cert;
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
    RememberWhereFound(wanted, cert.get());
    if (!cert) return;

    bCertTimeInvalid = 0;
    if (cert->VerifyTimeValidityNow() != 0) {
        bCertTimeInvalid = 1;
        return;
    }
    // Only the size is wanted, and it is that of the longest signature the
    // key can make, so the real one always fits: told by the certificate,
    // without a PIN or a key operation. An entry that cannot tell is measured
    // by signing. A failure leaves cbSignBlob at 0.
    std::optional<std::size_t> size = cert->MaxSignatureSize();
    if (!size) {
        const std::unique_ptr<certstore::DetachedSignature> signature =
            cert->SignDetached(reinterpret_cast<const std::uint8_t*>(kDummyContent), sizeof kDummyContent);
        if (signature) size = signature->Size();
    }
    if (size && *size <= std::numeric_limits<std::uint32_t>::max()) cbSignBlob = static_cast<std::uint32_t>(*size);
}

void SignCertificateInto(const std::uint8_t* data, std::uint32_t size, std::uint32_t& cbSignBlob,
                         std::unique_ptr<std::uint8_t[]>& pbSignBlob, const certstore::ContentHash* hashed) {
    const std::string_view wanted(SelectedThumbprint, strnlen(SelectedThumbprint, sizeof SelectedThumbprint));
    // When SignDummyCert found the certificate on a token, a store that no
    // longer has it (or no longer opens, the token being its only source)
    // means that the token was taken away.
    const bool was_on_token = g_found_on_token && g_found_on_token->thumbprint == wanted;
    const auto token_gone = [&] {
        Notify("The certificate chosen for signing (" + g_found_on_token->token +
                   ") is no longer there: the token has been removed. Insert it and sign again; nothing was signed.",
               desktop::kNoticeOk);
    };
    std::unique_ptr<certstore::CertificateStore> store = certstore::OpenMyStore();
    if (!store) {
        if (was_on_token) {
            token_gone();
        } else {
            Notify("Unable to open Certificate Store", desktop::kNoticeOk);
        }
        return;
    }
    std::unique_ptr<certstore::StoreCertificate> cert = FindByThumbprint(*store, wanted, [] {});
    if (!cert) {
        if (was_on_token) token_gone();  // otherwise silent
        return;
    }

    // The size query makes the whole signature (the content is hashed once);
    // signing into the block then delivers exactly those bytes. An entry
    // that refused (a wrong or cancelled PIN) is not asked a second time.
    std::unique_ptr<certstore::DetachedSignature> signature;
    if (hashed != nullptr) signature = cert->SignDetachedHashed(*hashed);
    if (!signature && !cert->LastRefusal()) signature = cert->SignDetached(data, size);
    if (!signature) {
        const std::optional<certstore::SignRefusal> refusal = cert->LastRefusal();
        if (!refusal) {
            Notify("Size of Sign Blob failed", desktop::kNoticeOk);
        } else if (!refusal->message.empty()) {
            Notify(refusal->message, desktop::kNoticeOk);
        }
        return;
    }
    if (signature->Size() > std::numeric_limits<std::uint32_t>::max()) {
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
