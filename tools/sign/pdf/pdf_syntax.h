#pragma once
// Small pieces of PDF syntax that the update and the appearance write.

#include <string>

namespace signtool {

// A number with at most two decimals and no exponent: "36", "219.5".
std::string PdfNumber(double value);
// A text string: PDFDocEncoding when it fits, else UTF-16BE with a byte order
// mark, escaped as needed (qpdf writes it).
std::string PdfText(const std::string& utf8);
// "N 0 R".
std::string PdfReference(int number);

}  // namespace signtool
