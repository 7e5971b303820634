/*
 * Wraps the C calls of a PKCS #11 module for one token and one session on it, and turns their
 * result codes into results. A session must be opened before it can search, read attributes, log
 * in or sign; its destructor undoes what succeeded. Variable-length data is fetched in two calls,
 * one for the size and one for the content. The free functions tidy token text, list occupied
 * slots and tell which codes mean that the token is gone.
 */
#include "certstore/pkcs11/pkcs11_token.h"

namespace certstore {

// Asks the module on every call and keeps nothing, so callers see the PIN flags as they are now.
base::Result<CK_TOKEN_INFO, CK_RV> Pkcs11Token::ReadInfo() const {
    CK_TOKEN_INFO info{};
    if (const CK_RV rv = module_->C_GetTokenInfo(slot_, &info); rv != CKR_OK) return base::FailWith(rv);
    return info;
}

// Logs out first, as C_Logout needs the session still open. A logout ends the login for all of the
// process's sessions on the token, so it is done only if this session made the login.
Pkcs11Session::~Pkcs11Session() {
    if (!open_) return;
    if (logged_in_) module_->C_Logout(session_);
    module_->C_CloseSession(session_);
}

base::Result<void, CK_RV> Pkcs11Session::Open() {
    // The standard requires CKF_SERIAL_SESSION; without CKF_RW_SESSION the session is read-only.
    const CK_RV rv = module_->C_OpenSession(slot_, CKF_SERIAL_SESSION, nullptr, nullptr, &session_);
    open_ = rv == CKR_OK;
    if (!open_) return base::FailWith(rv);
    return {};
}

std::vector<CK_OBJECT_HANDLE> Pkcs11Session::Find(std::vector<CK_ATTRIBUTE> match) const {
    std::vector<CK_OBJECT_HANDLE> found;
    if (module_->C_FindObjectsInit(session_, match.data(), static_cast<CK_ULONG>(match.size())) != CKR_OK)
        return found;
    CK_OBJECT_HANDLE batch[32];
    CK_ULONG count = 0;
    // With 40 matches the calls give 32, 8 and then 0, which ends the loop. An error ends it as
    // well, and what was found so far is returned.
    while (module_->C_FindObjects(session_, batch, 32, &count) == CKR_OK && count > 0)
        found.insert(found.end(), batch, batch + count);
    // A session allows one search at a time; left open, this one would make the next
    // C_FindObjectsInit fail.
    module_->C_FindObjectsFinal(session_);
    return found;
}

std::optional<std::string> Pkcs11Session::Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const {
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    if (module_->C_GetAttributeValue(session_, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return std::nullopt;
    std::string value(attribute.ulValueLen, '\0');
    attribute.pValue = value.data();
    // Guards against a value that has grown since its size was asked for.
    if (module_->C_GetAttributeValue(session_, object, &attribute, 1) != CKR_OK || attribute.ulValueLen > value.size())
        return std::nullopt;
    value.resize(attribute.ulValueLen);
    return value;
}

// An attribute that the object lacks, or that cannot be read, counts as false.
bool Pkcs11Session::Flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const {
    CK_BBOOL value = CK_FALSE;
    CK_ATTRIBUTE attribute{type, &value, sizeof value};
    return module_->C_GetAttributeValue(session_, object, &attribute, 1) == CKR_OK && value == CK_TRUE;
}

base::Result<void, CK_RV> Pkcs11Session::Login(CK_USER_TYPE user, const SecretText* pin) {
    CK_UTF8CHAR* text = pin != nullptr ? reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin->CStr())) : nullptr;
    const CK_ULONG length = pin != nullptr ? static_cast<CK_ULONG>(pin->Size()) : 0;
    const CK_RV rv = module_->C_Login(session_, user, text, length);
    if (rv != CKR_OK) return base::FailWith(rv);
    // A context-specific login serves one operation of a key and needs no logout.
    if (user == CKU_USER) logged_in_ = true;
    return {};
}

base::Result<std::vector<std::uint8_t>, CK_RV> Pkcs11Session::Sign(CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanism,
                                                                   std::span<const std::uint8_t> input,
                                                                   bool context_login, const SecretText* pin) {
    CK_MECHANISM parameters{mechanism, nullptr, 0};
    CK_BYTE* data = const_cast<CK_BYTE*>(input.data());
    const auto size = static_cast<CK_ULONG>(input.size());
    CK_RV rv = module_->C_SignInit(session_, &parameters, key);
    if (rv != CKR_OK) return base::FailWith(rv);
    // This login must come between C_SignInit and C_Sign, because it applies to the operation just
    // started.
    if (context_login) {
        const base::Result<void, CK_RV> login = Login(CKU_CONTEXT_SPECIFIC, pin);
        if (!login) return base::FailWith(login.error());
    }
    CK_ULONG length = 0;
    // Asking for the length with a null buffer leaves the operation active, so the second call can
    // sign.
    rv = module_->C_Sign(session_, data, size, nullptr, &length);
    if (rv != CKR_OK) return base::FailWith(rv);
    std::vector<std::uint8_t> signature(length, 0);
    rv = module_->C_Sign(session_, data, size, signature.data(), &length);
    if (rv != CKR_OK) return base::FailWith(rv);
    // The first length may be an upper bound: 80 announced and 64 written leaves 64 bytes.
    signature.resize(length);
    return signature;
}

// These fields have a fixed size, are padded with blanks and have no terminator: "Card" in the
// 32-byte label is followed by 28 blanks, which are cut. Blanks inside the text stay.
std::string TokenField(const CK_UTF8CHAR* text, std::size_t size) {
    std::string field(reinterpret_cast<const char*>(text), size);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) field.pop_back();
    return field;
}

std::string TokenLabel(const CK_TOKEN_INFO& info) { return TokenField(info.label, sizeof info.label); }

std::vector<CK_SLOT_ID> SlotsWithTokens(CK_FUNCTION_LIST* module) {
    CK_ULONG count = 0;
    if (module->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) return {};
    std::vector<CK_SLOT_ID> slots(count);
    if (count > 0 && module->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) return {};
    // Fewer slots may be filled than were first counted if a token was removed in between.
    slots.resize(count);
    return slots;
}

// Session errors are included because removing a token also closes its sessions, so a kept login
// may see only those.
bool TokenGone(CK_RV rv) {
    switch (rv) {
        case CKR_DEVICE_REMOVED:
        case CKR_TOKEN_NOT_PRESENT:
        case CKR_TOKEN_NOT_RECOGNIZED:
        case CKR_SESSION_CLOSED:
        case CKR_SESSION_HANDLE_INVALID:
        case CKR_SLOT_ID_INVALID:
            return true;
        default:
            return false;
    }
}

}  // namespace certstore
