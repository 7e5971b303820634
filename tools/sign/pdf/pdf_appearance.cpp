#include "tools/sign/pdf/pdf_appearance.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>

#include "tools/sign/pdf/pdf_syntax.h"

namespace signtool {
namespace {

constexpr double kWidth = 220;
constexpr double kFontSize = 8;
constexpr double kLeading = 10;
constexpr double kMargin = 5;

// A string operand in WinAnsiEncoding, escaped by qpdf.
std::string TextOperand(const std::string& utf8) {
    return QPDFObjectHandle::newString(QUtil::utf8_to_win_ansi(utf8, '?')).unparse();
}

}  // namespace

std::vector<std::string> AppearanceLines(const quillstroke::SignDataFields& fields) {
    std::vector<std::string> lines;
    const auto add = [&](bool wanted, const char* label, const std::string& text) {
        if (wanted && !text.empty()) lines.push_back((fields.labels != 0 ? std::string(label) : std::string()) + text);
    };
    add(fields.name != 0, "Signed by: ", fields.signer_name);
    add(fields.loc != 0, "Location: ", fields.location);
    add(fields.date != 0, "Date: ", fields.sign_time);
    if (lines.empty()) lines.push_back("Digitally signed");
    return lines;
}

SignatureAppearance DrawAppearance(const std::vector<std::string>& lines) {
    SignatureAppearance look;
    look.width = kWidth;
    look.height = 2 * kMargin + kLeading * static_cast<double>(lines.size());
    const std::string w = PdfNumber(look.width);
    const std::string h = PdfNumber(look.height);
    // Clip to the box, frame it, then the lines from the top down.
    std::string content = "q 0 0 " + w + " " + h + " re W n\n0.4 G 0.5 w 0.25 0.25 " + PdfNumber(look.width - 0.5) +
                          " " + PdfNumber(look.height - 0.5) + " re S\nBT /F1 " + PdfNumber(kFontSize) + " Tf " +
                          PdfNumber(kLeading) + " TL 0 g " + PdfNumber(kMargin) + " " +
                          PdfNumber(look.height - kMargin - kFontSize) + " Td\n";
    for (std::size_t i = 0; i < lines.size(); ++i) content += (i == 0 ? "" : "T* ") + TextOperand(lines[i]) + " Tj\n";
    content += "ET Q\n";
    look.stream = "<< /Type /XObject /Subtype /Form /BBox [0 0 " + w + " " + h +
                  "] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                  "/Encoding /WinAnsiEncoding >> >> >> /Length " +
                  std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
    return look;
}

}  // namespace signtool
