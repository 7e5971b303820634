#include "services/cert_signing.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/notifier.h"
#include "base/trace.h"
#include "certstore/cert_store.h"

char SelectedThumbprint[50] = {};

namespace {

// The fixed content whose signature SignData measures: 16 digits and the
// terminating zero byte.
constexpr char kDummyContent[] = "1234567890123456";
static_assert(sizeof kDummyContent == 17);

void Notify(std::string_view text, unsigned style) { base::Notify(text, kSigningNoticeCaption, style); }

constexpr char kNothingSigned[] = "Nothing was signed.";

// A text from outside (a thumbprint the component reported) as one trace
// line: control characters become '?'.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return line;
}

// The certificate for people: “NAME” (THUMBPRINT, ORIGIN).
std::string Named(const certstore::StoreCertificate& cert, std::string_view thumbprint) {
    const certstore::CertificateSummary summary = cert.Describe();
    const std::string& name = summary.common_name.empty() ? summary.subject : summary.common_name;
    std::string text = "“" + name + "” (" + std::string(thumbprint);
    if (!summary.origin.empty()) text += ", " + summary.origin;
    return text + ")";
}

// The detail under the fixed first line of a store that cannot be opened.
std::string StoreProblem(const std::string& why_not) {
    return "None of its sources can be read: " + why_not +
           ".\nCreate a certificate with `quillstroke-store create-test-cert` or add yours with `quillstroke-store "
           "import FILE`, or set QUILLSTROKE_STORE, QUILLSTROKE_NSSDB or QUILLSTROKE_PKCS11 to where your "
           "certificates are.";
}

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
    std::string why_not;
    std::unique_ptr<certstore::CertificateStore> store = certstore::OpenMyStore(&why_not);
    if (!store) {
        base::Trace("certificate lookup: the store cannot be opened: " + why_not);
        Notify("The Certificate MY store could not be opened.\n" + StoreProblem(why_not),
               base::kNoticeIconInformation);
        return;
    }
    const std::string_view wanted = thumbprint != nullptr ? thumbprint : "";
    int examined = 0;
    std::unique_ptr<certstore::StoreCertificate> cert = FindByThumbprint(*store, wanted, [&] {
        cbSignBlob = 0;
        ++examined;
    });
    RememberWhereFound(wanted, cert.get());
    if (!cert) {
        base::Trace("certificate lookup: no certificate with a private key in the store (" +
                    std::to_string(examined) + " looked at) has the thumbprint " + OneLine(wanted));
        return;
    }

    bCertTimeInvalid = 0;
    if (const int validity = cert->VerifyTimeValidityNow(); validity != 0) {
        bCertTimeInvalid = 1;
        const certstore::CertificateSummary summary = cert->Describe();
        base::Trace("certificate lookup: " + Named(*cert, wanted) +
                    (validity < 0 ? " is not valid yet: its period begins " + summary.not_before
                                  : " has expired: its period ended " + summary.not_after));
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
    if (size && *size <= std::numeric_limits<std::uint32_t>::max()) {
        cbSignBlob = static_cast<std::uint32_t>(*size);
    } else {
        base::Trace("certificate lookup: the size of a signature by " + Named(*cert, wanted) + " cannot be told");
    }
}

void SignCertificateInto(const std::uint8_t* data, std::uint32_t size, std::uint32_t& cbSignBlob,
                         std::unique_ptr<std::uint8_t[]>& pbSignBlob, const certstore::ContentHash* hashed) {
    const std::string_view wanted(SelectedThumbprint, strnlen(SelectedThumbprint, sizeof SelectedThumbprint));
    // When SignDummyCert found the certificate on a token, a store that no
    // longer has it (or no longer opens, the token being its only source)
    // means that the token was taken away.
    const bool was_on_token = g_found_on_token && g_found_on_token->thumbprint == wanted;
    const auto token_gone = [&] {
        base::Trace("signing: the token of " + OneLine(wanted) + " has been removed");
        Notify("The certificate chosen for signing (" + g_found_on_token->token +
                   ") is no longer there: the token has been removed. Insert it and sign again; nothing was signed.",
               base::kNoticeOk);
    };
    std::string why_not;
    std::unique_ptr<certstore::CertificateStore> store = certstore::OpenMyStore(&why_not);
    if (!store) {
        if (was_on_token) {
            token_gone();
        } else {
            base::Trace("signing: the store cannot be opened: " + why_not);
            Notify("Unable to open Certificate Store\n" + StoreProblem(why_not), base::kNoticeOk);
        }
        return;
    }
    std::unique_ptr<certstore::StoreCertificate> cert = FindByThumbprint(*store, wanted, [] {});
    if (!cert) {
        if (was_on_token) {
            token_gone();
        } else if (wanted.empty()) {
            base::Trace("signing: no certificate has been chosen (no SignData request named one)");
        } else {
            base::Trace("signing: the chosen certificate " + OneLine(wanted) + " is not in the store");
        }
        return;
    }

    // The size query makes the whole signature (the content is hashed once);
    // signing into the block then delivers exactly those bytes. An entry
    // that refused (a wrong or cancelled PIN) is not asked a second time.
    std::unique_ptr<certstore::DetachedSignature> signature;
    if (hashed != nullptr) signature = cert->SignDetachedHashed(*hashed);
    if (!signature && !cert->LastRefusal()) signature = cert->SignDetached(data, size);
    const std::string name = Named(*cert, wanted);
    if (!signature) {
        const std::optional<certstore::SignRefusal> refusal = cert->LastRefusal();
        if (!refusal) {
            base::Trace("signing: " + name + " made no signature");
            Notify("Size of Sign Blob failed\nThe certificate " + name +
                       " could not make a signature with its private key. Check it with `quillstroke-store "
                       "list`, or choose another certificate. " + kNothingSigned,
                   base::kNoticeOk);
        } else {
            base::Trace("signing: " + name + " refused to sign" +
                        (refusal->message.empty() ? std::string(" (the PIN dialog was cancelled)")
                                                  : ": " + refusal->message));
            if (!refusal->message.empty()) Notify(refusal->message, base::kNoticeOk);
        }
        return;
    }
    if (signature->Size() > std::numeric_limits<std::uint32_t>::max()) {
        base::Trace("signing: the signature by " + name + " is larger than a reply can carry");
        Notify("Size of Sign Blob failed\nThe signature made with the certificate " + name +
                   " is larger than 4 GiB and cannot be sent. " + kNothingSigned,
               base::kNoticeOk);
        return;
    }
    cbSignBlob = static_cast<std::uint32_t>(signature->Size());

    try {
        pbSignBlob = std::make_unique<std::uint8_t[]>(cbSignBlob);  // zero-filled
    } catch (const std::bad_alloc&) {
        base::Trace("signing: no memory for a signature of " + std::to_string(cbSignBlob) + " bytes");
        Notify("Memory allocation for Sign Blob failed\nThere is not enough memory for a signature of " +
                   std::to_string(cbSignBlob) + " bytes. Close other programs and sign again. " + kNothingSigned,
               base::kNoticeOk);
        return;
    }

    if (!signature->CopyTo(pbSignBlob.get(), cbSignBlob)) {
        base::Trace("signing: the signature by " + name + " could not be delivered");
        Notify("Getting Sign Blob failed\nThe signature made with the certificate " + name +
                   " could not be delivered. Sign again. " + kNothingSigned,
               base::kNoticeOk);
        // A zero-filled block is no signature: reply as for every other failure.
        pbSignBlob.reset();
        cbSignBlob = 0;
        return;
    }
    cbSignBlob = static_cast<std::uint32_t>(signature->Size());
}
