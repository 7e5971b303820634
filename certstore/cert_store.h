#pragma once
// The user's personal ("MY") certificate store, as the broker sees it: a walk
// over entries, each with a SHA-1 thumbprint, a validity period and the means
// to make a detached signature in each signature form (signature_form.h). Its sources (a folder of files, an NSS
// database, PKCS #11 tokens) implement the same two classes; the store over
// all of them is my_store.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "certstore/signature_form.h"

namespace certstore {

class ContentHash;  // content_hash.h

using Sha1Digest = std::array<std::uint8_t, 20>;

// A detached signature made once; its size is exact and it can then be
// delivered into a block of the caller's.
class DetachedSignature {
public:
    virtual ~DetachedSignature() = default;
    // The exact length of the DER encoding.
    virtual std::size_t Size() const = 0;
    // Writes the DER into `out`, which holds `capacity` bytes. False when the
    // signature cannot be delivered (the block is too small).
    virtual bool CopyTo(std::uint8_t* out, std::size_t capacity) const = 0;
};

// A signature held as DER bytes in memory.
class DerSignature final : public DetachedSignature {
public:
    explicit DerSignature(std::vector<std::uint8_t> der) : der_(std::move(der)) {}
    std::size_t Size() const override { return der_.size(); }
    bool CopyTo(std::uint8_t* out, std::size_t capacity) const override;

private:
    std::vector<std::uint8_t> der_;
};

// What a person needs to tell entries apart; empty texts where unknown.
struct CertificateSummary {
    std::string entry;       // the entry's own name: its file name, NSS nickname or token object label
    std::string origin;      // where it comes from, for people: the file name, "NSS database DIR: NICKNAME",
                             // "token “LABEL”: OBJECT"
    std::string state;       // what its key's holder reports: "pin-count-low", "pin-final-try", "pin-locked"
    std::string subject;     // e.g. "CN=Jane Doe, O=Example"
    std::string common_name; // the subject's common name, UTF-8, e.g. "Jane Doe"
    std::string organization;         // the subject's organisation, UTF-8, e.g. "Example"
    std::string issuer;               // e.g. "CN=Example CA, O=Example"
    std::string issuer_common_name;   // UTF-8, e.g. "Example CA"
    std::string issuer_organization;  // UTF-8
    std::string not_before;  // "YYYY-MM-DD hh:mm:ss UTC"
    std::string not_after;
    std::string key_type;    // e.g. "RSA 2048", "EC prime256v1"; empty without a key
    bool has_key = false;    // a private key that belongs to the certificate
    bool removable = false;  // held by a token, which can be taken away
};

// Why an entry made no signature.
struct SignRefusal {
    enum class Reason {
        kCancelled,    // the user cancelled the PIN dialog: nothing more is said
        kWrongPin,     // the PIN or password was wrong; it is not tried again
        kPinLocked,    // the token's PIN is locked
        kNoPin,        // no PIN could be had (no way to ask, no readable PIN file)
        kTokenGone,    // the token is no longer there
        kFailed,       // the key could not sign
        kUnexplained,  // the key made no signature and the entry knows no more: the
                       // message is empty, the caller says it in its own words
    };
    Reason reason = Reason::kFailed;
    std::string message;  // what went wrong and what to do, for the user; empty for kCancelled and kUnexplained
};

// The failure that a signature ends with: `return Refuse(Reason::kWrongPin, "...");`.
inline tl::unexpected<SignRefusal> Refuse(SignRefusal::Reason reason, std::string message = {}) {
    return base::FailWith(SignRefusal{reason, std::move(message)});
}

// A signature (never null), or why there is none.
using SignResult = base::Result<std::unique_ptr<DetachedSignature>, SignRefusal>;

// One entry of a store.
class StoreCertificate {
public:
    virtual ~StoreCertificate() = default;
    // SHA-1 of the certificate's DER encoding; nullopt when it cannot be read.
    virtual std::optional<Sha1Digest> Sha1Hash() const = 0;
    // -1 not yet valid, 0 valid, 1 expired (or the period cannot be read),
    // at the current time.
    virtual int VerifyTimeValidityNow() const = 0;
    // A DER SignedData in `form` over `size` bytes at `data` (null when size
    // is 0): detached, the signer certificate alone (pkcs7-sha1: SHA-1,
    // signed attributes content type, message digest and signing time, UTC
    // now). The content is hashed once. Without a signature, why not: a
    // refusal is final (a second try could ask for the PIN again).
    virtual SignResult SignDetached(const std::uint8_t* data, std::size_t size, SignatureForm form) const = 0;
    // The same signature over a content that `content` has hashed already
    // (with the form's digest). Nullopt when the entry signs only from the
    // content itself (the default) or cannot use this hash: nothing was asked
    // or tried, and the caller signs the content with SignDetached instead.
    virtual std::optional<SignResult> SignDetachedHashed(const ContentHash& content, SignatureForm form) const;
    virtual CertificateSummary Describe() const { return {}; }
    // The DER length of the longest signature in `form` that SignDetached can
    // make, told without signing: no key operation, no PIN. Nullopt when the
    // entry cannot tell (the caller then measures a signature).
    virtual std::optional<std::size_t> MaxSignatureSize(SignatureForm) const { return std::nullopt; }
    // True when the entry has a private key that belongs to its certificate.
    virtual bool HasPrivateKey() const { return Describe().has_key; }
};

// A walk over the entries of an open store.
class CertificateStore {
public:
    virtual ~CertificateStore() = default;
    // The next entry, or null at the end.
    virtual std::unique_ptr<StoreCertificate> Next() = 0;
};

// Told about each entry that a walk passes over or cannot fully use, with
// the entry's name and the reason (the directory store, given none, writes a
// trace line).
using StoreWarning = std::function<void(const std::string& entry, const std::string& reason)>;

// The thumbprint text: each byte as two upper-case hexadecimal digits.
std::string ThumbprintText(const Sha1Digest& digest);

// ThumbprintText(digest) == text, without making the text.
bool ThumbprintTextIs(const Sha1Digest& digest, std::string_view text);

}  // namespace certstore
