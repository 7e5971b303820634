#pragma once
// Writes one value into an encoder according to its type.

#include "ipc/encoder.h"
#include "ipc/value.h"

namespace ipc {

// Scalar and null kinds go in as their scalar word. The string of a String,
// Blob or WString is moved out of the value (no copy), so afterwards the value
// keeps its type and scalar but holds an empty string. False, with nothing
// written and the value untouched, for a type code that is not a value type
// or when the encoder refuses the argument.
bool EncodeValue(Encoder& encoder, Value& value);

}  // namespace ipc
