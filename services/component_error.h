#pragma once
// The exception that a failing call of the signing component raises: the
// failure result and, when the component supplied it, its error information.

#include <exception>
#include <string>

#include "platform/com_object.h"

class ComponentError : public std::exception {
public:
    explicit ComponentError(platform::HRESULT hr, platform::ComPtr<platform::IErrorInfo> info = nullptr);

    platform::HRESULT Error() const noexcept { return hr_; }
    // Null when the component gave no error information.
    platform::IErrorInfo* ErrorInfo() const noexcept { return info_.Get(); }
    // The description of the error information; empty without one.
    std::u16string Description() const;
    // "component error 0x80004005" followed by ": " and the description when
    // there is one (UTF-8).
    const char* what() const noexcept override { return message_.c_str(); }

private:
    platform::HRESULT hr_;
    platform::ComPtr<platform::IErrorInfo> info_;
    std::string message_;
};

// Raises the error of a failed call through `object`, a method of the
// interface `iid`: with the thread's error information when the object
// offers ISupportErrorInfo and confirms it for `iid`, else without.
[[noreturn]] void RaiseComponentError(platform::HRESULT hr, platform::IUnknown* object, const platform::Guid& iid);
