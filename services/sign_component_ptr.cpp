/*
 * Creates the signing component and forwards calls to it, turning failure results into exceptions.
 * CreateInstance has to succeed first, because the forwarding calls fetch the interface through
 * Checked(), which throws while none is held. Failures go to RaiseComponentError with the object
 * and an interface id, so that the component's own description can be attached.
 */
#include "services/sign_component_ptr.h"

#include "component/settings.h"
#include "services/component_error.h"

using namespace component;

HRESULT SignComponentPtr::CreateInstance(const Guid& clsid, IUnknown* outer, std::uint32_t context) noexcept {
    component_.Reset();
    void* created = nullptr;
    HRESULT hr = CoCreateInstance(clsid, outer, context, IID_IUnknown, &created);
    if (Failed(hr)) return hr;
    // Adopts the reference that CoCreateInstance handed out, so it is released on each return
    // below.
    const auto unknown = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(created));
    hr = OleRun(unknown.Get());
    if (Failed(hr)) return hr;
    // The function is noexcept, so an exception escaping from here would end the process.
    try {
        return unknown.QueryInterface(settings::IidSignComponent2(), &component_);
    } catch (...) {
        // Only reading the interface id setting can raise (for lack of memory).
        component_.Reset();
        return E_OUTOFMEMORY;
    }
}

ISignComponent2* SignComponentPtr::Checked() const {
    if (!component_) throw ComponentError(E_POINTER);
    return component_.Get();
}

void SignComponentPtr::RaiseFromSignComponent(HRESULT hr) const {
    RaiseComponentError(hr, component_.Get(), settings::IidSignComponent());
}

void SignComponentPtr::SetCallerIdentifier(BSTR identifier) { Checked()->SetCallerIdentifier(identifier); }

HRESULT SignComponentPtr::StartSign() {
    const HRESULT hr = Checked()->StartSign();
    // Only failure codes raise; a success code other than S_OK, such as S_FALSE, reaches the
    // caller as the return value.
    if (Failed(hr)) RaiseFromSignComponent(hr);
    return hr;
}

ComText SignComponentPtr::FetchText(HRESULT (ISignComponent2::*method)(BSTR*), const Guid& declaring) {
    ISignComponent2* component = Checked();
    ComText text;
    const HRESULT hr = (component->*method)(text.Out());
    // Support for error information is confirmed per interface, so `declaring` must match the
    // method: ISignComponent for GetSignData, ISignComponent2 for GetThumbprint. With the wrong id
    // the description could be lost.
    if (Failed(hr)) RaiseComponentError(hr, component, declaring);
    return text;
}

ComText SignComponentPtr::GetSignData() {
    return FetchText(&ISignComponent2::GetSignData, settings::IidSignComponent());
}

HRESULT SignComponentPtr::GetSignInfo(ComText& signerName, ComText& location, ComText& remarks,
                                      std::int64_t& tmSign) {
    ISignComponent2* component = Checked();
    const HRESULT hr = component->GetSignInfo(signerName.Out(), location.Out(), remarks.Out(), &tmSign);
    if (Failed(hr)) RaiseFromSignComponent(hr);
    return hr;
}

HRESULT SignComponentPtr::GetSignAppearance(std::int32_t& date, std::int32_t& loc, std::int32_t& logo,
                                            std::int32_t& name, std::int32_t& reserved, std::int32_t& labels) {
    const HRESULT hr = Checked()->GetSignAppearance(&date, &loc, &logo, &name, &reserved, &labels);
    if (Failed(hr)) RaiseFromSignComponent(hr);
    return hr;
}

ComText SignComponentPtr::GetThumbprint() {
    return FetchText(&ISignComponent2::GetThumbprint, settings::IidSignComponent2());
}
