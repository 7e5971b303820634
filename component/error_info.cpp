/*
 * Keeps one error-information object per thread and routes access to it, either to this copy's own
 * slot or to that of an attached host. SetErrorInfo and GetErrorInfo look up the attached host on
 * each call and fall back to the local functions. Those same local functions are what
 * ThisComponentHost lends to modules, so a module that attaches it shares the lender's slot.
 */
#include "component/error_info.h"

#include <atomic>
#include <string>

namespace component {
namespace {

class ErrorInfoObject final : public ComObject<ErrorInfoObject, IErrorInfo> {
public:
    ErrorInfoObject(std::u16string_view description, std::u16string_view source)
        : description_(description), source_(source) {}

    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IErrorInfo) return Offer<IErrorInfo>(object);
        return NoInterface(object);
    }
    HRESULT GetDescription(BSTR* description) override { return CopyTextOut(description_, description); }
    HRESULT GetSource(BSTR* source) override { return CopyTextOut(source_, source); }

private:

    std::u16string description_;
    std::u16string source_;
};

thread_local ComPtr<IErrorInfo> t_error_info;

HRESULT LocalSetErrorInfo(IErrorInfo* info) {
    t_error_info = ComPtr<IErrorInfo>(info);
    return S_OK;
}

HRESULT LocalGetErrorInfo(IErrorInfo** info) {
    // Tested before Detach, so a null `info` leaves the stored error in place.
    if (info == nullptr) return E_POINTER;
    *info = t_error_info.Detach();
    // The slot's reference has moved to the caller; a second call in a row gives S_FALSE.
    return *info != nullptr ? S_OK : S_FALSE;
}

// Points at the local functions, so calls through this table reach this copy's slot whatever host
// is attached here.
constexpr ComponentHost kThisHost{sizeof(ComponentHost), &LocalSetErrorInfo, &LocalGetErrorInfo};

std::atomic<const ComponentHost*> g_attached_host{nullptr};

}  // namespace

HRESULT SetErrorInfo(std::uint32_t reserved, IErrorInfo* info) {
    if (reserved != 0) return E_INVALIDARG;
    // Pairs with the release store in AttachComponentHost, so a thread that sees the pointer also
    // sees the table behind it.
    const ComponentHost* host = g_attached_host.load(std::memory_order_acquire);
    return host != nullptr ? host->set_error_info(info) : LocalSetErrorInfo(info);
}

HRESULT GetErrorInfo(std::uint32_t reserved, IErrorInfo** info) {
    // Cleared first, so that the caller finds null even when `reserved` is refused.
    if (info != nullptr) *info = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    const ComponentHost* host = g_attached_host.load(std::memory_order_acquire);
    return host != nullptr ? host->get_error_info(info) : LocalGetErrorInfo(info);
}

ComPtr<IErrorInfo> CreateErrorInfo(std::u16string_view description, std::u16string_view source) {
    return MakeComObject<IErrorInfo, ErrorInfoObject>(description, source);
}

HRESULT ReportError(HRESULT hr, std::u16string_view description, std::u16string_view source) {
    // The temporary ComPtr lasts until the call has returned. The call's own result is dropped so
    // that `hr` always gets through.
    SetErrorInfo(0, CreateErrorInfo(description, source).Get());
    return hr;
}

const ComponentHost* ThisComponentHost() noexcept { return &kThisHost; }

void AttachComponentHost(const ComponentHost* host) noexcept {
    // The table is not copied, so it must stay valid from here on. An ignored host leaves an
    // earlier attachment in force.
    if (host == nullptr || host == &kThisHost || host->size < sizeof(ComponentHost)) return;
    g_attached_host.store(host, std::memory_order_release);
}

}  // namespace component
