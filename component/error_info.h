#pragma once
// Per-thread error information: a failing call may leave an error-information
// object for its thread, which the caller takes with GetErrorInfo.
//
// A component module carries its own copy of this runtime; the factory call
// hands it the loading process's ComponentHost, and after AttachComponentHost
// the module's SetErrorInfo and GetErrorInfo use the loading process's
// per-thread slot, so error information crosses the module boundary.

#include <cstdint>
#include <string_view>

#include "component/com_object.h"

namespace component {

// Sets (or, with null, clears) the error information of the calling thread.
// `reserved` must be 0.
HRESULT SetErrorInfo(std::uint32_t reserved, IErrorInfo* info);

// Takes the error information of the calling thread: S_OK with a reference
// the caller owns, or S_FALSE and null when there is none. The thread's slot
// is empty afterwards.
HRESULT GetErrorInfo(std::uint32_t reserved, IErrorInfo** info);

// Makes an error-information object with a description and the name of its
// source.
ComPtr<IErrorInfo> CreateErrorInfo(std::u16string_view description, std::u16string_view source);

// Convenience for implementations: sets error information with a description
// for the calling thread and returns `hr`, so that `return ReportError(...)`
// fails a method with its explanation.
HRESULT ReportError(HRESULT hr, std::u16string_view description, std::u16string_view source);

// The services that a loading process lends to the modules it loads.
struct ComponentHost {
    std::uint32_t size;  // sizeof(ComponentHost) of the lender
    HRESULT (*set_error_info)(IErrorInfo* info);
    HRESULT (*get_error_info)(IErrorInfo** info);
};

// This process's own services, for handing to a module.
const ComponentHost* ThisComponentHost() noexcept;

// Called by a module's factory with the host it was given; from then on the
// module's per-thread error information is the host's. A null host, the
// module's own, or one too small to hold every service is ignored.
void AttachComponentHost(const ComponentHost* host) noexcept;

}  // namespace component
