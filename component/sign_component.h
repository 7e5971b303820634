#pragma once
// The interfaces of the signing component, with the methods the broker calls
// in the order of the component's method table. Every method returns a
// result code; out-parameters are addresses that the component fills, and a
// text it stores there belongs to the caller from then on.

#include <cstdint>

#include "platform/com_object.h"

class ISignComponent : public platform::IUnknown {
public:
    // Tells the component who calls it (a 32-digit identifier text).
    virtual platform::HRESULT SetCallerIdentifier(platform::BSTR identifier) = 0;
    // Runs one signing operation; the user chooses the certificate here.
    virtual platform::HRESULT StartSign() = 0;
    // The sign data of the operation.
    virtual platform::HRESULT GetSignData(platform::BSTR* signData) = 0;
    // The signer's name, the location, remarks, and the sign time in seconds
    // since 1970-01-01 00:00:00 UTC.
    virtual platform::HRESULT GetSignInfo(platform::BSTR* signerName, platform::BSTR* location,
                                          platform::BSTR* remarks, std::int64_t* tmSign) = 0;
    // The appearance values of the signature.
    virtual platform::HRESULT GetSignAppearance(std::int32_t* date, std::int32_t* loc, std::int32_t* logo,
                                                std::int32_t* name, std::int32_t* reserved,
                                                std::int32_t* labels) = 0;

protected:
    ~ISignComponent() = default;
};

class ISignComponent2 : public ISignComponent {
public:
    // The SHA-1 thumbprint of the certificate chosen during the operation:
    // 40 upper-case hexadecimal digits.
    virtual platform::HRESULT GetThumbprint(platform::BSTR* thumbprint) = 0;

protected:
    ~ISignComponent2() = default;
};
