#pragma once
// What the broker says when a signing operation ends early: one trace line
// with the cause (the step, the result code, the file) for whoever looks into
// it, and one notice for the user saying what happened and what to do. A
// cancelled choice is the user's own decision and is traced only.
//
// Trace lines added here and in cert_signing.cpp all read "AREA: text" (the
// area in lower case), so that they stand apart from the fixed step lines
// ("Before StartSign", ...) and a reader of the trace can pick them out.

#include <exception>
#include <string>
#include <string_view>

#include "component/hresult.h"

class ComponentError;

namespace signing_failure {

// The component of the configured class could not be created: `hr` is what
// creation returned.
void ComponentNotCreated(component::HRESULT hr);

// A call of the component (`method`, e.g. "StartSign") failed.
void ComponentCallFailed(std::string_view method, const ComponentError& error);
// ... raised something other than a component error.
void ComponentCallFailed(std::string_view method, const std::exception* error);

// GetSignData answered with an empty text.
void NoSignData();

// The reason part of the creation failure, for people: "it is not
// registered: there is no ... in ...". Exposed for the tests.
std::string CreationFailureReason(component::HRESULT hr);

}  // namespace signing_failure
