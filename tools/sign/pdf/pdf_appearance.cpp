#include "tools/sign/pdf/pdf_appearance.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>

#include "tools/sign/pdf/helvetica_widths.h"
#include "tools/sign/pdf/pdf_syntax.h"

namespace signtool {
namespace {

constexpr double kFontSize = 8;
constexpr double kLeadingFactor = 1.25;
constexpr double kMargin = 5;
// A box made for its lines is at least this wide, and at most so wide;
// longer lines are set smaller.
constexpr double kMinWidth = 100;
constexpr double kMaxWidth = 300;
// Helvetica's ascender and descender, in parts of the font size.
constexpr double kAscent = 0.72;
constexpr double kDescent = 0.21;

std::vector<std::string> WinAnsi(const std::vector<std::string>& lines) {
    std::vector<std::string> encoded;
    for (const std::string& line : lines) encoded.push_back(QUtil::utf8_to_win_ansi(line, '?'));
    return encoded;
}

double WidestLine(const std::vector<std::string>& win_ansi) {
    double widest = 0;
    for (const std::string& line : win_ansi) widest = std::max(widest, HelveticaWidth(line) / 1000);
    return widest;
}

// The height of `count` lines at `font_size`, from the first ascender to
// the last descender.
double TextHeight(std::size_t count, double font_size) {
    return font_size * ((kAscent + kDescent) + kLeadingFactor * static_cast<double>(count - 1));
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

BoxSize NaturalBoxSize(const std::vector<std::string>& lines) {
    const std::vector<std::string> encoded = WinAnsi(lines);
    const double text_width = WidestLine(encoded) * kFontSize;
    BoxSize size;
    size.width = std::clamp(text_width + 2 * kMargin, kMinWidth, kMaxWidth);
    size.height = TextHeight(std::max<std::size_t>(encoded.size(), 1), kFontSize) + 2 * kMargin;
    return size;
}

std::string AppearanceStream(const std::vector<std::string>& lines, BoxSize size, const std::string& matrix) {
    const std::vector<std::string> encoded = WinAnsi(lines);
    const std::size_t count = std::max<std::size_t>(encoded.size(), 1);
    // The margin shrinks with a small box, and the font with what is left.
    const double margin = std::min(kMargin, std::min(size.width, size.height) / 8);
    const double room_width = std::max(0.0, size.width - 2 * margin);
    const double room_height = std::max(0.0, size.height - 2 * margin);
    double font_size = std::min(kFontSize, room_height / TextHeight(count, 1));
    const double widest = WidestLine(encoded);
    if (widest > 0) font_size = std::min(font_size, room_width / widest);
    const double leading = kLeadingFactor * font_size;
    // The lines sit in the middle of the box's height.
    const double first_baseline = (size.height + TextHeight(count, font_size)) / 2 - kAscent * font_size;

    const std::string w = PdfNumber(size.width);
    const std::string h = PdfNumber(size.height);
    // Clip to the box, frame it, then the lines from the top down.
    std::string content = "q 0 0 " + w + " " + h + " re W n\n0.4 G 0.5 w 0.25 0.25 " + PdfNumber(size.width - 0.5) +
                          " " + PdfNumber(size.height - 0.5) + " re S\nBT /F1 " + PdfNumber(font_size) + " Tf " +
                          PdfNumber(leading) + " TL 0 g " + PdfNumber(margin) + " " + PdfNumber(first_baseline) +
                          " Td\n";
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        content += (i == 0 ? "" : "T* ") + QPDFObjectHandle::newString(encoded[i]).unparse() + " Tj\n";
    }
    content += "ET Q\n";
    std::string dictionary = "<< /Type /XObject /Subtype /Form /BBox [0 0 " + w + " " + h + "]";
    if (!matrix.empty()) dictionary += " /Matrix " + matrix;
    return dictionary +
           " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
           "/Encoding /WinAnsiEncoding >> >> >> /Length " +
           std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
}

}  // namespace signtool
