#pragma once
// The broker's pointer to the signing component (used as the local `esign`):
// holds one reference to ISignComponent2, or nothing. Calls through it follow
// one rule: a failing method raises a ComponentError (SetCallerIdentifier
// excepted, whose result nobody examines), and any call through an empty
// pointer raises ComponentError(E_POINTER) without reaching a component.

#include <cstdint>

#include "component/com_object.h"
#include "component/com_runtime.h"
#include "component/sign_component.h"

class SignComponentPtr {
public:
    SignComponentPtr() = default;

    // Creates the component of class `clsid`, runs it and asks it for
    // ISignComponent2. Releases what was held first; on failure the pointer
    // is empty and the failing result is returned. Raises nothing.
    component::HRESULT CreateInstance(const component::Guid& clsid, component::IUnknown* outer = nullptr,
                                     std::uint32_t context = component::CLSCTX_ALL) noexcept;

    // Drops the reference held.
    void Release() noexcept { component_.Reset(); }
    ISignComponent2* Get() const noexcept { return component_.Get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(component_); }

    void SetCallerIdentifier(component::BSTR identifier);
    component::HRESULT StartSign();
    // The component's own text, handed over without a copy.
    component::ComText GetSignData();
    // Each out-text is freed before the call and receives what the component
    // stored, also when the call fails.
    component::HRESULT GetSignInfo(component::ComText& signerName, component::ComText& location,
                                  component::ComText& remarks, std::int64_t& tmSign);
    component::HRESULT GetSignAppearance(std::int32_t& date, std::int32_t& loc, std::int32_t& logo,
                                        std::int32_t& name, std::int32_t& reserved, std::int32_t& labels);
    component::ComText GetThumbprint();

private:
    ISignComponent2* Checked() const;
    // Calls a method that hands back one text; `declaring` is the id of the
    // interface that declares it.
    component::ComText FetchText(component::HRESULT (ISignComponent2::*method)(component::BSTR*),
                                const component::Guid& declaring);
    // Raises the error of a failed call of an ISignComponent method.
    [[noreturn]] void RaiseFromSignComponent(component::HRESULT hr) const;

    component::ComPtr<ISignComponent2> component_;
};
