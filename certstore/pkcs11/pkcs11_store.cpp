/*
 * Turns the certificates on PKCS #11 tokens into store entries and signs with the keys behind
 * them. Opening parses the URI, loads the modules and walks their slots; a matching token is read
 * in a session without login, and a certificate becomes an entry when a key with its ID is
 * visible. Signing reads the token's state anew, reuses or makes a login, finds the private key by
 * ID and passes the caller's build function a callback that has the token sign digests. Entries of
 * one token share its token object, and kept logins are found again by the token's identity.
 */
#include "certstore/pkcs11/pkcs11_store.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <openssl/err.h>

#include "certstore/cert_summary.h"
#include "certstore/external_key_certificate.h"
#include "certstore/pin_entry.h"
#include "certstore/pin_file.h"
#include "certstore/pkcs11/pkcs11_modules.h"
#include "certstore/pkcs11/pkcs11_token.h"
#include "certstore/pkcs11/pkcs11_uri.h"
#include "certstore/pkcs11/token_logins.h"
#include "certstore/prepared_store.h"
#include "certstore/signature_forms.h"

namespace certstore {
namespace {

using Reason = SignRefusal::Reason;

// Several of these flags can be set at once, so the most severe is tested first: a token that
// reports both final-try and count-low gives "pin-final-try".
std::string PinStateText(CK_FLAGS flags) {
    if ((flags & CKF_USER_PIN_LOCKED) != 0) return "pin-locked";
    if ((flags & CKF_USER_PIN_FINAL_TRY) != 0) return "pin-final-try";
    if ((flags & CKF_USER_PIN_COUNT_LOW) != 0) return "pin-count-low";
    return {};
}

// What the PIN dialog warns of.
std::string PinWarning(CK_FLAGS flags) {
    // A locked PIN needs no text here, since Sign refuses with Locked before it asks for a PIN.
    if ((flags & CKF_USER_PIN_FINAL_TRY) != 0) return "last try: a wrong PIN locks the token";
    if ((flags & CKF_USER_PIN_COUNT_LOW) != 0) return "a wrong PIN was entered before; few tries are left";
    return {};
}

// One certificate of a token, as an entry that can sign. It holds no session and no PIN, only what
// was read when the store was opened, so Sign has to look the key up again.
class Pkcs11StoreCertificate final : public ExternalKeyCertificate {
public:
    Pkcs11StoreCertificate(std::shared_ptr<Pkcs11Token> token, X509Ptr cert, std::string id, std::string label,
                           std::string pin_file, CK_FLAGS flags, bool always_authenticate)
        : ExternalKeyCertificate(std::move(cert)),
          token_(std::move(token)),
          id_(std::move(id)),
          label_(std::move(label)),
          pin_file_(std::move(pin_file)),
          flags_(flags),
          always_authenticate_(always_authenticate) {}

    // Works from the flags stored at opening and does not contact the token, so the PIN state
    // shown can be older than the one Sign acts on.
    CertificateSummary Describe() const override {
        CertificateSummary summary = SummarizeCertificate(Cert(), X509_get0_pubkey(Cert()));
        summary.entry = label_;
        summary.origin = "token “" + token_->Label() + "”: " + label_;
        summary.state = PinStateText(flags_);
        summary.has_key = true;
        summary.removable = true;
        // The order decides when several cases hold: a token with a PIN pad whose key also wants
        // its PIN every time is shown as kPinPad, because no PIN is typed into the dialog then.
        if ((flags_ & CKF_PROTECTED_AUTHENTICATION_PATH) != 0) {
            summary.needs = SigningNeeds::kPinPad;
        } else if (always_authenticate_) {
            summary.needs = SigningNeeds::kPinEachSignature;
        } else if ((flags_ & CKF_LOGIN_REQUIRED) != 0) {
            summary.needs = SigningNeeds::kTokenPin;
        }
        return summary;
    }

private:
    std::string Token() const { return "the token “" + token_->Label() + "”"; }

    // Every path returns either the finished signature or a refusal with a reason. The steps
    // depend on each other: the state is read before a PIN is asked for, the login comes before
    // the key search because a token may hide private keys until then, and build runs last.
    SignResult Sign(const BuildSignedData& build) const override {
        const SigningKeyKind kind = KeyKindOf(Cert());
        if (kind == SigningKeyKind::kUnsupported) {
            return Refuse(Reason::kFailed, "The key of “" + label_ + "” on " + Token() +
                                               " is of a kind that cannot sign here (RSA and EC keys can). "
                                               "Nothing was signed.");
        }
        // Read again because the PIN may have been locked, or the token removed, since the store
        // was opened.
        const base::Result<CK_TOKEN_INFO, CK_RV> info = token_->ReadInfo();
        if (!info) return Failure(info.error());
        // Refusing here spares the user from typing a PIN that the token would not accept.
        if ((info->flags & CKF_USER_PIN_LOCKED) != 0) return Locked();
        const bool pin_pad = (info->flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;

        // The login of an earlier signature on this connection, else a new
        // one, which is kept for the signatures that follow. For a key that
        // wants its PIN at every signature, the PIN typed for the login also
        // serves the first signature; it is cleared as soon as it has.
        const std::string identity = TokenIdentity(*token_, *info);
        std::shared_ptr<KeptLogin> login = FindKeptLogin(identity);
        SecretText first_pin;
        bool fresh_login = false;
        if (!login) {
            // Owned by this function until a KeptLogin takes it over, so each early return below
            // closes the session.
            auto session = std::make_unique<Pkcs11Session>(*token_);
            if (const base::Result<void, CK_RV> opened = session->Open(); !opened) return Failure(opened.error());
            if ((info->flags & CKF_LOGIN_REQUIRED) != 0) {
                if (!pin_pad) {
                    base::Result<SecretText, SignRefusal> asked = AskPin(info->flags, {});
                    if (!asked) return base::FailWith(std::move(asked.error()));
                    first_pin = std::move(*asked);
                }
                // A null PIN tells the token to collect it on its own PIN pad.
                const base::Result<void, SignRefusal> logged_in =
                    CheckLogin(session->Login(CKU_USER, pin_pad ? nullptr : &first_pin));
                if (!logged_in) return base::FailWith(logged_in.error());
                fresh_login = true;
            }
            // Without a login there is nothing worth keeping: the session of a token that requires
            // none is held by this local pointer alone and ends with this signature.
            login = std::make_shared<KeptLogin>(token_, std::move(session));
            if (fresh_login) KeepLogin(identity, login);
        }
        Pkcs11Session& session = login->Session();

        // The search template takes pointers to non-const data, hence the local variable for the
        // class and the copy of id_.
        CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
        std::string id = id_;
        const std::vector<CK_OBJECT_HANDLE> keys = session.Find({
            {CKA_CLASS, &key_class, sizeof key_class},
            {CKA_ID, id.data(), static_cast<CK_ULONG>(id.size())},
        });
        if (keys.empty()) {
            return Refuse(Reason::kFailed, Token() + " holds no private key for “" + label_ + "”. Nothing was signed.");
        }
        // Should several private keys carry the same ID, the first one the module returns is used.
        const CK_OBJECT_HANDLE key = keys.front();
        // A key that asks for the PIN again for each signature (common for
        // the signature keys of eID cards) gets a login of its own, with a
        // PIN asked for each time (the PIN pad asks by itself).
        const bool always_authenticate = session.Flag(key, CKA_ALWAYS_AUTHENTICATE);
        // The login has used the PIN by now. It stays in memory only if the signer below must
        // present it again for the key's own login.
        if (!always_authenticate || pin_pad) first_pin.Clear();

        // The token signs what its raw mechanism takes (RawSigningInput).
        CK_RV sign_rv = CKR_OK;
        // The signer's own result carries just a text to build, so sign_rv and refusal bring the
        // real cause out to the code after build. If the signer fails before it reaches the token,
        // both stay unset and sign_rv is still CKR_OK.
        std::optional<SignRefusal> refusal;
        using Bytes = std::vector<std::uint8_t>;
        // Called by build with a digest: wraps the digest for the raw mechanism, gets a PIN if the
        // key wants one, signs, and converts the raw signature to the form that SignerInfo holds.
        // It captures locals by reference, so it must not be used after Sign returns.
        const DigestSigner signer = [&](std::span<const std::uint8_t> digest,
                                        DigestAlgorithm algorithm) -> base::Result<Bytes> {
            base::Result<Bytes> input = RawSigningInput(kind, algorithm, digest);
            if (!input) return input;
            SecretText pin;
            if (always_authenticate && !pin_pad) {
                if (!first_pin.Empty()) {
                    pin = std::move(first_pin);
                } else {
                    base::Result<SecretText, SignRefusal> asked = AskPin(info->flags, KeyAsksAgain());
                    if (!asked) {
                        // Kept so that the user sees the reason the PIN entry gave, not a general
                        // signing failure.
                        refusal = std::move(asked.error());
                        return base::Fail("no PIN for the signature");
                    }
                    pin = std::move(*asked);
                }
            }
            // When the key needs no login of its own, the PIN passed here is empty and
            // Pkcs11Session::Sign does not look at it.
            base::Result<Bytes, CK_RV> raw =
                session.Sign(key, kind == SigningKeyKind::kRsa ? CKM_RSA_PKCS : CKM_ECDSA, *input, always_authenticate,
                             pin_pad ? nullptr : &pin);
            pin.Clear();
            if (!raw) {
                sign_rv = raw.error();
                return base::Fail("the token could not sign (" + Pkcs11ErrorText(sign_rv) + ")");
            }
            return SignerInfoValue(kind, std::move(*raw));
        };
        base::Result<std::vector<std::uint8_t>> der = build(signer);
        first_pin.Clear();
        if (!der) {
            // Tested first because no token call failed in this case, so sign_rv would explain
            // nothing.
            if (refusal) return base::FailWith(std::move(*refusal));
            // A login that no longer holds is not kept; a wrong PIN for the
            // key's own login is the PIN's fault, told as such.
            if (TokenGone(sign_rv) || sign_rv == CKR_USER_NOT_LOGGED_IN) ForgetLogin(identity);
            // CheckLogin serves here to sort the code. CKR_PIN_INCORRECT comes back as kWrongPin
            // and is returned at once; CKR_FUNCTION_FAILED comes back as kFailed and goes on to
            // Failure below.
            if (const base::Result<void, SignRefusal> pin_ok = CheckLogin(base::FailWith(sign_rv));
                !pin_ok && pin_ok.error().reason != Reason::kFailed) {
                return base::FailWith(pin_ok.error());
            }
            return Failure(sign_rv);
        }
        return std::make_unique<DerSignature>(std::move(*der));
    }

    // Why the dialog asks again when the key wants its PIN for each signature.
    std::string KeyAsksAgain() const {
        return "the key “" + label_ + "” asks for the PIN again for every signature";
    }

    // `why_again`, when not empty, tells why a PIN given before is asked for again.
    base::Result<SecretText, SignRefusal> AskPin(CK_FLAGS flags, const std::string& why_again) const {
        std::string warning = PinWarning(flags);
        // Both reasons are joined when both apply, the request first: "the key … asks for the PIN
        // again for every signature; last try: a wrong PIN locks the token".
        if (!why_again.empty()) warning = warning.empty() ? why_again : why_again + "; " + warning;
        const PinQuestion question{Token(), "PIN", warning};
        return ObtainPin(question, {pin_file_, "add ?pin-source=file:/path/to/that/file to QUILLSTROKE_PKCS11"});
    }

    // Succeeds when the login worked (or someone is logged in already).
    base::Result<void, SignRefusal> CheckLogin(const base::Result<void, CK_RV>& login) const {
        if (login) return {};
        switch (login.error()) {
            // Login state belongs to the whole process, not to one session, so another session may
            // have logged in first. The session does not mark itself as logged in then, and
            // closing it will not log the other one out.
            case CKR_USER_ALREADY_LOGGED_IN:
                return {};
            // A PIN refused for its characters or its length is reported like a wrong one.
            case CKR_PIN_INCORRECT:
            case CKR_PIN_INVALID:
            case CKR_PIN_LEN_RANGE:
                return WrongPin();
            case CKR_PIN_LOCKED:
                return Locked();
            default:
                return Failure(login.error());
        }
    }

    // The message says what the token now reports about the tries left.
    tl::unexpected<SignRefusal> WrongPin() const {
        // Read after the failed login, because that attempt may have changed the flags. If the
        // token cannot be read, flags is 0 and the message says nothing about the tries left.
        const base::Result<CK_TOKEN_INFO, CK_RV> info = token_->ReadInfo();
        const CK_FLAGS flags = info ? info->flags : 0;
        std::string message = "The PIN for " + Token() + " is wrong. Nothing was signed, and the PIN was not tried again.";
        if ((flags & CKF_USER_PIN_LOCKED) != 0) {
            message += " The token's PIN is now locked.";
        } else if ((flags & CKF_USER_PIN_FINAL_TRY) != 0) {
            message += " One try is left: a wrong PIN then locks the token.";
        } else if ((flags & CKF_USER_PIN_COUNT_LOW) != 0) {
            message += " Few tries are left before the token locks.";
        }
        return Refuse(Reason::kWrongPin, message);
    }

    tl::unexpected<SignRefusal> Locked() const {
        return Refuse(Reason::kPinLocked, "The PIN of " + Token() +
                                              " is locked after too many wrong tries; unblock it with the token's "
                                              "own tools. Nothing was signed.");
    }

    // Removal is told apart from other errors because the user can mend it by inserting the token
    // again.
    tl::unexpected<SignRefusal> Failure(CK_RV rv) const {
        if (TokenGone(rv)) {
            return Refuse(Reason::kTokenGone, "Insert " + Token() + ", then sign again: it was removed before the "
                                                            "signature was made. Nothing was signed.");
        }
        // CKR_OK means that the failure did not come from the token, so no code is shown.
        const std::string why = rv != CKR_OK ? " (" + Pkcs11ErrorText(rv) + ")" : std::string();
        return Refuse(Reason::kFailed, Token() + " could not sign with “" + label_ + "”" + why + ". Nothing was signed.");
    }

    std::shared_ptr<Pkcs11Token> token_;
    // The raw CKA_ID bytes, which link the certificate to its keys; not meant for display.
    std::string id_;
    std::string label_;
    // Empty when the URI gives no pin-source.
    std::string pin_file_;
    // As they were when the store was opened; Describe uses them, while Sign reads new ones.
    CK_FLAGS flags_;
    // Seen on the key before login; a token that hides its keys until then
    // tells it only at the signature.
    bool always_authenticate_;
};

// The certificates of one token whose key the token shows.
void ReadToken(const std::shared_ptr<Pkcs11Token>& token, CK_FLAGS flags, const Pkcs11Uri& uri,
               const std::string& pin_file, const StoreWarning& warn,
               std::vector<std::unique_ptr<StoreCertificate>>& entries) {
    const std::string where = "token “" + token->Label() + "”";
    // Never logged in, so only objects that the token shows to anyone are found; it closes when
    // this function returns.
    Pkcs11Session session(*token);
    if (const base::Result<void, CK_RV> opened = session.Open(); !opened) {
        if (warn) warn(where, "skipped: no session can be opened (" + Pkcs11ErrorText(opened.error()) + ")");
        return;
    }
    std::set<std::string> key_ids;
    std::set<std::string> always_authenticate_ids;
    // Public keys count too, since they may be all that a token shows of a pair before login.
    for (CK_OBJECT_CLASS key_class : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
        for (CK_OBJECT_HANDLE key : session.Find({{CKA_CLASS, &key_class, sizeof key_class}})) {
            std::optional<std::string> id = session.Attribute(key, CKA_ID);
            if (!id) continue;
            if (key_class == CKO_PRIVATE_KEY && session.Flag(key, CKA_ALWAYS_AUTHENTICATE))
                always_authenticate_ids.insert(*id);
            // Moved only after the copy into the other set above has been made.
            key_ids.insert(std::move(*id));
        }
    }
    CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE cert_type = CKC_X_509;
    // Counts certificates, not keys: those that the URI selects but for which no key ID was seen.
    int hidden_keys = 0;
    // The token's certificates in the order of their labels (then ids), not
    // in whatever order the module finds them.
    struct Found {
        std::string label, id;
        X509Ptr cert;
    };
    std::vector<Found> found;
    for (CK_OBJECT_HANDLE object : session.Find({{CKA_CLASS, &cert_class, sizeof cert_class},
                                                 {CKA_CERTIFICATE_TYPE, &cert_type, sizeof cert_type}})) {
        const std::string id = session.Attribute(object, CKA_ID).value_or("");
        const std::string label = session.Attribute(object, CKA_LABEL).value_or("");
        // Comes before the key test, so certificates that the URI rules out do not add to the
        // count in the warning below.
        if (!uri.MatchesObject(id, label)) continue;
        if (key_ids.count(id) == 0) {
            ++hidden_keys;
            continue;  // a certificate without its key: a CA's, or another party's
        }
        X509Ptr cert;
        if (const std::optional<std::string> value = session.Attribute(object, CKA_VALUE)) {
            // d2i_X509 moves the pointer it is given, so it gets a separate one. A parse failure
            // leaves cert null, and its errors are cleared from OpenSSL's queue so that later code
            // does not take them for its own.
            const auto* der = reinterpret_cast<const unsigned char*>(value->data());
            cert.reset(d2i_X509(nullptr, &der, static_cast<long>(value->size())));
            ERR_clear_error();
        }
        if (!cert) {
            if (warn) warn(where + ": " + label, "skipped: the certificate cannot be read");
            continue;
        }
        found.push_back({label, id, std::move(cert)});
    }
    // Compares bytes, so "Zoe" comes before "anna"; two certificates labelled "Signature" are
    // ordered by their IDs.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return std::tie(a.label, a.id) < std::tie(b.label, b.id); });
    for (Found& each : found) {
        const bool always_authenticate = always_authenticate_ids.count(each.id) != 0;
        entries.push_back(std::make_unique<Pkcs11StoreCertificate>(token, std::move(each.cert), each.id, each.label,
                                                                   pin_file, flags, always_authenticate));
    }
    // Warns only if no key at all was visible and the token requires a login. If some keys are
    // visible, the certificates left out are taken for ones that have no key there.
    if (hidden_keys > 0 && key_ids.empty() && (flags & CKF_LOGIN_REQUIRED) != 0 && warn) {
        warn(where, std::to_string(hidden_keys) +
                        " certificates not offered: the token shows no key before login, so none of them is known "
                        "to have its private key there");
    }
}

// The token label that the URI's path names ("token=..."), percent-decoded,
// as the person wrote it (p11-kit drops the blanks that were not escaped);
// empty when it names none.
std::string WantedTokenLabel(const std::string& uri_text) {
    const std::string path = uri_text.substr(0, uri_text.find('?'));
    // A match counts only as a whole attribute name: at index 7, right after "pkcs11:", or after a
    // ';'. A match inside another name, such as "mytoken=", is passed over.
    std::size_t at = path.find("token=");
    while (at != std::string::npos && at != 7 && path[at - 1] != ';') at = path.find("token=", at + 1);
    if (at == std::string::npos) return {};
    at += 6;
    const std::string value = path.substr(at, path.find(';', at) == std::string::npos ? std::string::npos
                                                                                        : path.find(';', at) - at);
    std::string label;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Called for hex digits only; setting bit 0x20 turns 'C' into 'c', which gives 12. So
        // "%C3" becomes 12 * 16 + 3 = 195, one byte of a UTF-8 character.
        const auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        // An incomplete escape is kept as written: "50%" stays "50%".
        if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
            label += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
            i += 2;
        } else {
            label += value[i];
        }
    }
    return label;
}

// Why no token that is present matches the URI, with the tokens that are
// there and the one step that helps.
std::string NoTokenMatches(const std::string& uri_text, const std::vector<std::string>& present) {
    std::string tokens;
    for (const std::string& label : present) tokens += (tokens.empty() ? "“" : ", “") + label + "”";
    const std::string there = present.empty() ? "no token is inserted" : "tokens present: " + tokens;
    const std::string path = uri_text.substr(0, uri_text.find('?'));
    if (path.find(' ') != std::string::npos) {
        std::string escaped = uri_text;
        // Continues three characters on, just past the "%20" that was put in.
        for (std::size_t at = escaped.find(' '); at != std::string::npos; at = escaped.find(' ', at + 3))
            escaped.replace(at, 1, "%20");
        return "no token matches " + UriForDisplay(uri_text) + " (" + there +
               "): a PKCS #11 URI writes a space as %20, and unescaped spaces are dropped; write " +
               UriForDisplay(escaped);
    }
    const std::string wanted = WantedTokenLabel(uri_text);
    if (!wanted.empty()) return "the token “" + wanted + "” is not there (" + there + "); insert the token “" + wanted + "”";
    return "no token that is present matches " + UriForDisplay(uri_text) + " (" + there + ")";
}

}  // namespace

// Fails when the URI is unusable, no module loads or no token matches. A token that matches but
// offers no certificate still gives a store, an empty one, and warn tells of what was skipped.
base::Result<std::unique_ptr<CertificateStore>> OpenPkcs11Store(const std::string& uri_text,
                                                                const StoreWarning& warn) {
    const base::Result<std::unique_ptr<Pkcs11Uri>> uri = Pkcs11Uri::Parse(uri_text);
    if (!uri) return base::FailWith(uri.error());
    std::string pin_file;
    // Checked before any module is loaded, so a URI with an unusable pin-source fails without
    // touching a token.
    if (const std::string pin_source = (*uri)->PinSource(); !pin_source.empty()) {
        pin_file = PinSourcePath(pin_source);
        if (pin_file.empty())
            return base::Fail("its pin-source \"" + pin_source + "\" names no local file; write it as file:/path");
    }
    const base::Result<std::shared_ptr<Pkcs11Modules>> modules = Pkcs11Modules::Load((*uri)->ModulePath());
    if (!modules) return base::FailWith(modules.error());

    std::vector<std::unique_ptr<StoreCertificate>> entries;
    int tokens = 0;
    std::vector<std::string> present;  // the labels of the tokens there, matching or not
    for (CK_FUNCTION_LIST* module : (*modules)->Modules()) {
        CK_INFO module_info{};
        if (module->C_GetInfo(&module_info) != CKR_OK ||
            !(*uri)->MatchesModule(Pkcs11Modules::Name(module), (*modules)->FileName(module), module_info))
            continue;
        for (const CK_SLOT_ID slot : SlotsWithTokens(module)) {
            CK_SLOT_INFO slot_info{};
            CK_TOKEN_INFO token_info{};
            if (module->C_GetSlotInfo(slot, &slot_info) != CKR_OK ||
                module->C_GetTokenInfo(slot, &token_info) != CKR_OK)
                continue;
            // Recorded before the URI is applied, so that NoTokenMatches can list the tokens that
            // were there but not selected.
            if ((token_info.flags & CKF_TOKEN_INITIALIZED) != 0) present.push_back(TokenLabel(token_info));
            if (!(*uri)->MatchesSlot(slot, slot_info) || !(*uri)->MatchesToken(token_info)) continue;
            if ((token_info.flags & CKF_TOKEN_INITIALIZED) == 0) continue;  // a blank token holds nothing
            // Counted before reading, so a token whose session cannot be opened is warned of and
            // not reported as missing.
            ++tokens;
            auto token = std::make_shared<Pkcs11Token>(*modules, module, slot, TokenLabel(token_info));
            ReadToken(token, token_info.flags, **uri, pin_file, warn, entries);
        }
    }
    if (tokens == 0) return base::Fail(NoTokenMatches(uri_text, present));
    return std::make_unique<PreparedStore>(std::move(entries));
}

}  // namespace certstore
