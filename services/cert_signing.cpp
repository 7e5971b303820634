#include "services/cert_signing.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "base/notifier.h"
#include "base/trace.h"
#include "certstore/cert_store.h"
#include "certstore/my_store.h"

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

// The signature of a content by `cert`: from `hashed` when the content was
// hashed as it arrived, else (or when the entry cannot sign from it) from its
// bytes. An entry that refused (a wrong or cancelled PIN) is not asked a
// second time.
certstore::SignResult SignContent(const certstore::StoreCertificate& cert, const std::uint8_t* data,
                                  std::uint32_t size, const certstore::ContentHash* hashed,
                                  certstore::SignatureForm form) {
    std::optional<certstore::SignResult> from_hash;
    if (hashed != nullptr) from_hash = cert.SignDetachedHashed(*hashed, form);
    if (from_hash) return std::move(*from_hash);
    return cert.SignDetached(data, size, form);
}

// After a lookup of `thumbprint` that found `cert` (or none): whether a token
// holds it.
void RememberWhereFound(FoundOnToken& found, std::string_view thumbprint, const certstore::StoreCertificate* cert) {
    if (cert == nullptr) return found.Forget();
    const certstore::CertificateSummary summary = cert->Describe();
    if (!summary.removable) return found.Forget();
    found.Remember(thumbprint, summary.origin);
}

// Ends a signing that made nothing: traces "signing: REASON", raises
// `notice` when there is one, and fails with the reason.
base::Result<SignBlob> NothingSigned(std::string reason, const std::string& notice = {}) {
    base::Trace("signing: " + reason);
    if (!notice.empty()) Notify(notice, base::kNoticeOk);
    return base::Fail(std::move(reason));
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

namespace cert_signing {

void SignDummyCert(const char* thumbprint, FoundOnToken& found, std::uint8_t& bCertTimeInvalid,
                   std::uint32_t& cbSignBlob) {
    // A form that the setting does not name is told before anything else:
    // no signature will be made, so none is sized.
    const base::Result<certstore::SignatureForm> form = certstore::SignatureFormSetting();
    if (!form) {
        cbSignBlob = 0;
        base::Trace("certificate lookup: " + form.error().text);
        Notify("No signature can be made: " + form.error().text +
                   ".\nCorrect the setting, or remove it for the default form. " + kNothingSigned,
               base::kNoticeOk);
        return;
    }
    base::Result<std::unique_ptr<certstore::CertificateStore>> store = certstore::OpenMyStore();
    if (!store) {
        base::Trace("certificate lookup: the store cannot be opened: " + store.error().text);
        Notify("The Certificate MY store could not be opened.\n" + StoreProblem(store.error().text),
               base::kNoticeIconInformation);
        return;
    }
    const std::string_view wanted = thumbprint != nullptr ? thumbprint : "";
    int examined = 0;
    std::unique_ptr<certstore::StoreCertificate> cert = FindByThumbprint(**store, wanted, [&] {
        cbSignBlob = 0;
        ++examined;
    });
    RememberWhereFound(found, wanted, cert.get());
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
    std::optional<std::size_t> size = cert->MaxSignatureSize(*form);
    if (!size) {
        const auto signature = SignContent(*cert, reinterpret_cast<const std::uint8_t*>(kDummyContent),
                                           sizeof kDummyContent, nullptr, *form);
        if (signature) size = (*signature)->Size();
    }
    if (size && *size <= std::numeric_limits<std::uint32_t>::max()) {
        cbSignBlob = static_cast<std::uint32_t>(*size);
    } else {
        base::Trace("certificate lookup: the size of a signature by " + Named(*cert, wanted) + " cannot be told");
    }
}

base::Result<SignBlob> SignCertificate(const std::uint8_t* data, std::uint32_t size, const FoundOnToken& found,
                                       const certstore::ContentHash* hashed) {
    const std::string_view wanted(SelectedThumbprint, strnlen(SelectedThumbprint, sizeof SelectedThumbprint));
    // SignData has told the user of a setting that names no form.
    const base::Result<certstore::SignatureForm> form = certstore::SignatureFormSetting();
    if (!form) return NothingSigned(form.error().text);
    // When SignDummyCert found the certificate on a token, a store that no
    // longer has it (or no longer opens, the token being its only source)
    // means that the token was taken away.
    const std::string* const token = found.TokenOf(wanted);
    const auto token_gone = [&] {
        return NothingSigned("the token of " + OneLine(wanted) + " has been removed",
                             "The certificate chosen for signing (" + *token +
                                 ") is no longer there: the token has been removed. Insert it and sign again; "
                                 "nothing was signed.");
    };
    base::Result<std::unique_ptr<certstore::CertificateStore>> store = certstore::OpenMyStore();
    if (!store) {
        if (token != nullptr) return token_gone();
        return NothingSigned("the store cannot be opened: " + store.error().text,
                             "Unable to open Certificate Store\n" + StoreProblem(store.error().text));
    }
    const std::unique_ptr<certstore::StoreCertificate> cert = FindByThumbprint(**store, wanted, [] {});
    if (!cert) {
        if (token != nullptr) return token_gone();
        if (wanted.empty()) return NothingSigned("no certificate has been chosen (no SignData request named one)");
        return NothingSigned("the chosen certificate " + OneLine(wanted) + " is not in the store");
    }

    // The whole signature is made once (the content is hashed once); the
    // reply's block then receives exactly those bytes.
    const auto signature = SignContent(*cert, data, size, hashed, *form);
    const std::string name = Named(*cert, wanted);
    if (!signature) {
        const certstore::SignRefusal& refusal = signature.error();
        if (refusal.reason == certstore::SignRefusal::Reason::kUnexplained) {
            return NothingSigned(name + " made no signature",
                                 "Size of Sign Blob failed\nThe certificate " + name +
                                     " could not make a signature with its private key. Check it with "
                                     "`quillstroke-store list`, or choose another certificate. " + kNothingSigned);
        }
        return NothingSigned(name + " refused to sign" +
                                 (refusal.message.empty() ? std::string(" (the PIN dialog was cancelled)")
                                                          : ": " + refusal.message),
                             refusal.message);
    }
    const certstore::DetachedSignature& made = **signature;
    if (made.Size() > std::numeric_limits<std::uint32_t>::max()) {
        return NothingSigned("the signature by " + name + " is larger than a reply can carry",
                             "Size of Sign Blob failed\nThe signature made with the certificate " + name +
                                 " is larger than 4 GiB and cannot be sent. " + kNothingSigned);
    }
    const auto cbSignBlob = static_cast<std::uint32_t>(made.Size());

    SignBlob pbSignBlob;
    try {
        pbSignBlob.resize(cbSignBlob);
    } catch (const std::bad_alloc&) {
        return NothingSigned("no memory for a signature of " + std::to_string(cbSignBlob) + " bytes",
                             "Memory allocation for Sign Blob failed\nThere is not enough memory for a signature of " +
                                 std::to_string(cbSignBlob) + " bytes. Close other programs and sign again. " +
                                 kNothingSigned);
    }
    if (!made.CopyTo(reinterpret_cast<std::uint8_t*>(pbSignBlob.data()), cbSignBlob)) {
        // What the block holds then is no signature: reply as for every other
        // failure.
        return NothingSigned("the signature by " + name + " could not be delivered",
                             "Getting Sign Blob failed\nThe signature made with the certificate " + name +
                                 " could not be delivered. Sign again. " + kNothingSigned);
    }
    return pbSignBlob;
}

}  // namespace cert_signing
