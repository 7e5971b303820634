#include "certstore/pkcs11/pkcs11_token.h"

namespace certstore {

Pkcs11Session::~Pkcs11Session() {
    if (!open_) return;
    if (logged_in_) module_->C_Logout(session_);
    module_->C_CloseSession(session_);
}

CK_RV Pkcs11Session::Open() {
    const CK_RV rv = module_->C_OpenSession(slot_, CKF_SERIAL_SESSION, nullptr, nullptr, &session_);
    open_ = rv == CKR_OK;
    return rv;
}

std::vector<CK_OBJECT_HANDLE> Pkcs11Session::Find(std::vector<CK_ATTRIBUTE> match) const {
    std::vector<CK_OBJECT_HANDLE> found;
    if (module_->C_FindObjectsInit(session_, match.data(), static_cast<CK_ULONG>(match.size())) != CKR_OK)
        return found;
    CK_OBJECT_HANDLE batch[32];
    CK_ULONG count = 0;
    while (module_->C_FindObjects(session_, batch, 32, &count) == CKR_OK && count > 0)
        found.insert(found.end(), batch, batch + count);
    module_->C_FindObjectsFinal(session_);
    return found;
}

bool Pkcs11Session::Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::string& value) const {
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    if (module_->C_GetAttributeValue(session_, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return false;
    value.assign(attribute.ulValueLen, '\0');
    attribute.pValue = value.data();
    if (module_->C_GetAttributeValue(session_, object, &attribute, 1) != CKR_OK || attribute.ulValueLen > value.size())
        return false;
    value.resize(attribute.ulValueLen);
    return true;
}

bool Pkcs11Session::Flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const {
    CK_BBOOL value = CK_FALSE;
    CK_ATTRIBUTE attribute{type, &value, sizeof value};
    return module_->C_GetAttributeValue(session_, object, &attribute, 1) == CKR_OK && value == CK_TRUE;
}

CK_RV Pkcs11Session::Login(CK_USER_TYPE user, const SecretText* pin) {
    CK_UTF8CHAR* text = pin != nullptr ? reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin->CStr())) : nullptr;
    const CK_ULONG length = pin != nullptr ? static_cast<CK_ULONG>(pin->Size()) : 0;
    const CK_RV rv = module_->C_Login(session_, user, text, length);
    if (rv == CKR_OK && user == CKU_USER) logged_in_ = true;
    return rv;
}

CK_RV Pkcs11Session::Sign(CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanism, std::span<const std::uint8_t> input,
                          bool context_login, const SecretText* pin, std::vector<std::uint8_t>& signature) {
    CK_MECHANISM parameters{mechanism, nullptr, 0};
    CK_BYTE* data = const_cast<CK_BYTE*>(input.data());
    const auto size = static_cast<CK_ULONG>(input.size());
    CK_RV rv = module_->C_SignInit(session_, &parameters, key);
    if (rv == CKR_OK && context_login) rv = Login(CKU_CONTEXT_SPECIFIC, pin);
    CK_ULONG length = 0;
    if (rv == CKR_OK) rv = module_->C_Sign(session_, data, size, nullptr, &length);
    if (rv != CKR_OK) return rv;
    signature.assign(length, 0);
    rv = module_->C_Sign(session_, data, size, signature.data(), &length);
    if (rv == CKR_OK) signature.resize(length);
    return rv;
}

std::string TokenLabel(const CK_TOKEN_INFO& info) {
    std::string label(reinterpret_cast<const char*>(info.label), sizeof info.label);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
    return label;
}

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
