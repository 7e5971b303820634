#pragma once
// Conversions between component texts and the broker's narrow texts (UTF-8).
// Both read their input only up to its first zero unit or byte. Content
// never makes them fail; lack of memory raises ComponentError(E_OUTOFMEMORY).

#include <optional>
#include <string>

#include "component/com_text.h"

// The narrow form of a component text; no value for a null text.
std::optional<std::string> ToNarrowText(const char16_t* text);

// The component text of a zero-terminated narrow text; a null text for null.
component::ComText FromNarrowText(const char* text);
