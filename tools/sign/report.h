#pragma once
// What quillstroke-sign shows of a signing operation.

#include <iosfwd>
#include <string>
#include <string_view>

#include <quillstroke/sign_data_fields.h>

namespace signtool {

// The fourteen fields of a SignData reply, one labelled line each.
void PrintSignDataFields(std::ostream& out, const quillstroke::SignDataFields& fields);

// `text` safe to print on a terminal: control characters (C0, DEL and C1),
// which could move the cursor or change the terminal, become "?".
std::string Printable(std::string_view text);

}  // namespace signtool
