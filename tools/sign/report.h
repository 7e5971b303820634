#pragma once
// What quillstroke-sign shows of a signing operation.

#include <iosfwd>
#include <string>
#include <string_view>

#include <quillstroke/sign_data_fields.h>

namespace signtool {

// The fourteen fields of a SignData reply, one labelled line each.
void PrintSignDataFields(std::ostream& out, const quillstroke::SignDataFields& fields);

}  // namespace signtool
