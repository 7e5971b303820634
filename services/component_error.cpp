/*
 * Turns a failed component call into an exception whose what() text is composed once, at
 * construction, from the result code and any description. The raising function collects the error
 * information and the exception then owns it.
 */
#include "services/component_error.h"

#include "base/text.h"
#include "component/error_info.h"

using namespace component;

namespace {

std::u16string DescriptionOf(IErrorInfo* info) {
    if (info == nullptr) return {};
    ComText description;
    if (Failed(info->GetDescription(description.Out()))) return {};
    return std::u16string(description.View());
}

}  // namespace

ComponentError::ComponentError(HRESULT hr, ComPtr<IErrorInfo> info)
    : hr_(hr), info_(std::move(info)), message_("component error " + FormatHresult(hr)) {
    if (const std::u16string description = DescriptionOf(info_.Get()); !description.empty()) {
        message_ += ": " + base::Utf16ToUtf8(description);
    }
}

std::u16string ComponentError::Description() const { return DescriptionOf(info_.Get()); }

void RaiseComponentError(HRESULT hr, IUnknown* object, const Guid& iid) {
    ComPtr<IErrorInfo> info;
    ComPtr<ISupportErrorInfo> support;
    bool supported = false;
    if (object != nullptr && Succeeded(ComPtr<IUnknown>(object).QueryInterface(IID_ISupportErrorInfo, &support))) {
        // S_FALSE is a success code too, so only S_OK counts as confirmation. Without it, the
        // thread's error object could stem from an earlier, unrelated call.
        supported = support->InterfaceSupportsErrorInfo(iid) == S_OK;
        support.Reset();
    }
    if (supported && GetErrorInfo(0, info.Put()) != S_OK) info.Reset();
    throw ComponentError(hr, std::move(info));
}
