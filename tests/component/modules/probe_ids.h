#pragma once
// Class ids served by the probe module that the runtime's tests load.

#include "component/guid.h"

namespace probe {

// An object whose Run fails with E_FAIL and leaves error information.
inline constexpr component::Guid kFailingRun = component::GuidLiteral("{6B0E4C43-1B55-4B7E-9A0E-2F6C0A9F1D01}");
// The factory fails with E_ACCESSDENIED and leaves error information.
inline constexpr component::Guid kRefusing = component::GuidLiteral("{6B0E4C43-1B55-4B7E-9A0E-2F6C0A9F1D02}");
// The factory succeeds without giving an object.
inline constexpr component::Guid kEmpty = component::GuidLiteral("{6B0E4C43-1B55-4B7E-9A0E-2F6C0A9F1D03}");

}  // namespace probe
