#pragma once
// The broker's pointer to the signing component (used as the local `esign`):
// holds one reference to ISignComponent2, or nothing. Calls through it follow
// one rule: a failing method raises a ComponentError (SetCallerIdentifier
// excepted, whose result nobody examines), and any call through an empty
// pointer raises ComponentError(E_POINTER) without reaching a component.

#include <cstdint>

#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "services/sign_component.h"

class SignComponentPtr {
public:
    SignComponentPtr() = default;

    // Creates the component of class `clsid`, runs it and asks it for
    // ISignComponent2. Releases what was held first; on failure the pointer
    // is empty and the failing result is returned. Raises nothing.
    platform::HRESULT CreateInstance(const platform::Guid& clsid, platform::IUnknown* outer = nullptr,
                                     std::uint32_t context = platform::CLSCTX_ALL) noexcept;

    // Drops the reference held.
    void Release() noexcept { component_.Reset(); }
    ISignComponent2* Get() const noexcept { return component_.Get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(component_); }

    void SetCallerIdentifier(platform::BSTR identifier);
    platform::HRESULT StartSign();
    // The component's own text, handed over without a copy.
    platform::ComText GetSignData();
    // Each out-text is freed before the call and receives what the component
    // stored, also when the call fails.
    platform::HRESULT GetSignInfo(platform::ComText& signerName, platform::ComText& location,
                                  platform::ComText& remarks, std::int64_t& tmSign);
    platform::HRESULT GetSignAppearance(std::int32_t& date, std::int32_t& loc, std::int32_t& logo,
                                        std::int32_t& name, std::int32_t& reserved, std::int32_t& labels);
    platform::ComText GetThumbprint();

private:
    ISignComponent2* Checked() const;
    // Calls a method that hands back one text; `declaring` is the id of the
    // interface that declares it.
    platform::ComText FetchText(platform::HRESULT (ISignComponent2::*method)(platform::BSTR*),
                                const platform::Guid& declaring);
    // Raises the error of a failed call of an ISignComponent method.
    [[noreturn]] void RaiseFromSignComponent(platform::HRESULT hr) const;

    platform::ComPtr<ISignComponent2> component_;
};
