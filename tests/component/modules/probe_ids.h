#pragma once
// Class ids served by the probe module that the runtime's tests load.

#include "platform/guid.h"

namespace probe {

// An object whose Run fails with E_FAIL and leaves error information.
inline constexpr platform::Guid kFailingRun = platform::GuidLiteral("{6B0E4C43-1B55-4B7E-9A0E-2F6C0A9F1D01}");
// The factory fails with E_ACCESSDENIED and leaves error information.
inline constexpr platform::Guid kRefusing = platform::GuidLiteral("{6B0E4C43-1B55-4B7E-9A0E-2F6C0A9F1D02}");
// The factory succeeds without giving an object.
inline constexpr platform::Guid kEmpty = platform::GuidLiteral("{6B0E4C43-1B55-4B7E-9A0E-2F6C0A9F1D03}");

}  // namespace probe
