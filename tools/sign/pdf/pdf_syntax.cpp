/*
 * Formats numbers, text strings and object references as the PDF syntax that an update writes.
 */
#include "tools/sign/pdf/pdf_syntax.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>

namespace signtool {

std::string PdfNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    // 36 prints as "36.00", loses its zeros up to the point, then the point.
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

std::string PdfText(const std::string& utf8) { return QPDFObjectHandle::newUnicodeString(utf8).unparse(); }

std::string PdfReference(int number) { return std::to_string(number) + " 0 R"; }

}  // namespace signtool
