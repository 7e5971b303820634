#pragma once
// How wide text set in Helvetica is, so that a signature box can be made to
// fit its lines: the advance widths of the standard font's glyphs for the
// codes of WinAnsiEncoding, the encoding the box's text is written in.

#include <string_view>

namespace signtool {

// The width of `win_ansi` (bytes in WinAnsiEncoding) in thousandths of the
// font size.
double HelveticaWidth(std::string_view win_ansi);

}  // namespace signtool
