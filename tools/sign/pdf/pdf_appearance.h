#pragma once
// The look of a visible signature: a framed box with up to three lines of
// text (signer, location, signing time), drawn by a form XObject in
// Helvetica, one of the standard fonts every PDF reader has. The box is
// planned as the page is shown; a page turned by /Rotate gets the drawing
// turned back by the form's /Matrix, so that it reads upright.

#include <string>
#include <vector>

#include <quillstroke/sign_data_fields.h>

namespace signtool {

// The lines that the SignData reply asks for: the signer when Name is set,
// the location when Loc is set, the sign time when Date is set, each with a
// label ("Signed by: ", "Location: ", "Date: ") when Labels is set; empty
// texts are left out. "Digitally signed" when nothing is left.
std::vector<std::string> AppearanceLines(const quillstroke::SignDataFields& fields);

struct BoxSize {
    double width = 0;
    double height = 0;
};

// The size of a box for `lines` (UTF-8) at the usual font size: as wide as
// its longest line needs, within bounds, and as tall as the lines.
BoxSize NaturalBoxSize(const std::vector<std::string>& lines);

// The whole stream object's body (dictionary, "stream", content,
// "endstream") that draws `lines` into a box of `size` as shown: a frame,
// and the lines at the usual font size, or smaller where the box is too
// small for them. `matrix` is the form's /Matrix (PageFrame's
// AppearanceMatrix), left out when empty. Characters outside Windows-1252
// are drawn as "?".
std::string AppearanceStream(const std::vector<std::string>& lines, BoxSize size, const std::string& matrix);

}  // namespace signtool
