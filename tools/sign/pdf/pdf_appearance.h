#pragma once
// The look of a visible signature: a small framed box with up to three lines
// of text (signer, location, signing time), drawn by a form XObject in
// Helvetica, one of the standard fonts every PDF reader has.

#include <string>
#include <vector>

#include <quillstroke/sign_data_fields.h>

namespace signtool {

struct SignatureAppearance {
    double width = 0;
    double height = 0;
    std::string stream;  // the whole stream object's body: dictionary, "stream", content, "endstream"
};

// The lines that the SignData reply asks for: the signer when Name is set,
// the location when Loc is set, the sign time when Date is set, each with a
// label ("Signed by: ", "Location: ", "Date: ") when Labels is set; empty
// texts are left out. "Digitally signed" when nothing is left.
std::vector<std::string> AppearanceLines(const quillstroke::SignDataFields& fields);

// The box for `lines` (UTF-8; characters outside Windows-1252 become "?").
SignatureAppearance DrawAppearance(const std::vector<std::string>& lines);

}  // namespace signtool
