#pragma once
// The exception that a failing call of the signing component raises: the
// failure result and, when the component supplied it, its error information.

#include <exception>
#include <string>

#include "component/com_object.h"

class ComponentError : public std::exception {
public:
    explicit ComponentError(component::HRESULT hr, component::ComPtr<component::IErrorInfo> info = nullptr);

    component::HRESULT Error() const noexcept { return hr_; }
    // Null when the component gave no error information.
    component::IErrorInfo* ErrorInfo() const noexcept { return info_.Get(); }
    // The description of the error information; empty without one.
    std::u16string Description() const;
    // "component error 0x80004005" followed by ": " and the description when
    // there is one (UTF-8).
    const char* what() const noexcept override { return message_.c_str(); }

private:
    component::HRESULT hr_;
    component::ComPtr<component::IErrorInfo> info_;
    std::string message_;
};

// Raises the error of a failed call through `object`, a method of the
// interface `iid`: with the thread's error information when the object
// offers ISupportErrorInfo and confirms it for `iid`, else without.
[[noreturn]] void RaiseComponentError(component::HRESULT hr, component::IUnknown* object, const component::Guid& iid);
