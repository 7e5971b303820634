#pragma once
// The interfaces of the signing component, with the methods the broker calls
// in the order of the component's method table. Every method returns a
// result code; out-parameters are addresses that the component fills, and a
// text it stores there belongs to the caller from then on.

#include <cstdint>

#include "component/com_object.h"

class ISignComponent : public component::IUnknown {
public:
    // Tells the component who calls it (a 32-digit identifier text).
    virtual component::HRESULT SetCallerIdentifier(component::BSTR identifier) = 0;
    // Runs one signing operation; the user chooses the certificate here.
    virtual component::HRESULT StartSign() = 0;
    // The sign data of the operation.
    virtual component::HRESULT GetSignData(component::BSTR* signData) = 0;
    // The signer's name, the location, remarks, and the sign time in seconds
    // since 1970-01-01 00:00:00 UTC.
    virtual component::HRESULT GetSignInfo(component::BSTR* signerName, component::BSTR* location,
                                          component::BSTR* remarks, std::int64_t* tmSign) = 0;
    // The appearance values of the signature.
    virtual component::HRESULT GetSignAppearance(std::int32_t* date, std::int32_t* loc, std::int32_t* logo,
                                                std::int32_t* name, std::int32_t* reserved,
                                                std::int32_t* labels) = 0;

protected:
    ~ISignComponent() = default;
};

class ISignComponent2 : public ISignComponent {
public:
    // The SHA-1 thumbprint of the certificate chosen during the operation:
    // 40 upper-case hexadecimal digits.
    virtual component::HRESULT GetThumbprint(component::BSTR* thumbprint) = 0;

protected:
    ~ISignComponent2() = default;
};
