#include "desktop/dialog_text.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/text.h"

namespace desktop {
namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};

// The code points of general category Cf (format), Unicode 15.0.
constexpr CodeRange kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The space separators (general category Zs) other than U+0020, Unicode 15.0.
constexpr CodeRange kOtherSpaces[] = {
    {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// The characters that take two columns of text (East Asian wide and
// fullwidth), as terminals count them: Hangul, CJK, fullwidth forms, the
// emoji blocks.
constexpr CodeRange kWideCharacters[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool In(const CodeRange (&ranges)[N], char32_t code) {
    // The ranges are in order: the first that does not end before `code`.
    const auto it = std::lower_bound(std::begin(ranges), std::end(ranges), code,
                                     [](const CodeRange& range, char32_t value) { return range.last < value; });
    return it != std::end(ranges) && it->first <= code;
}

bool Removed(char32_t code, bool keep_line_breaks) {
    if (code == U'\n') return !keep_line_breaks;
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return true;
    if (code == 0x2028 || code == 0x2029) return true;
    return In(kFormatCharacters, code);
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Calls `each(code, units)` for each character of `wide` with the units that
// encode it (one, or a surrogate pair).
template <class Each>
void ForEachCharacter(std::u16string_view wide, Each each) {
    for (std::size_t at = 0; at < wide.size();) {
        std::size_t count = 1;
        char32_t code = wide[at];
        if (IsHighSurrogate(wide[at]) && at + 1 < wide.size() && IsLowSurrogate(wide[at + 1])) {
            code = 0x10000 + ((static_cast<char32_t>(wide[at]) - 0xD800) << 10) + (wide[at + 1] - 0xDC00);
            count = 2;
        }
        each(code, wide.substr(at, count));
        at += count;
    }
}

}  // namespace

std::string DialogValue(std::string_view text, bool keep_line_breaks) {
    const std::u16string wide = base::Utf8ToUtf16(text);
    std::u16string shown;
    shown.reserve(wide.size());
    ForEachCharacter(wide, [&](char32_t code, std::u16string_view units) {
        if (Removed(code, keep_line_breaks)) return;
        if (In(kOtherSpaces, code)) {
            shown.push_back(u' ');
        } else {
            shown.append(units);
        }
    });
    return base::Utf16ToUtf8(shown);
}

std::string DialogCell(std::string_view text, std::size_t max_width) {
    const std::u16string wide = base::Utf8ToUtf16(DialogValue(text));
    // Runs of spaces made one, none at either end; where each character
    // begins and how wide the text is up to its end, to cut between
    // characters.
    std::u16string cell;
    struct Place {
        std::size_t start;
        std::size_t width_to_end;
    };
    std::vector<Place> places;
    ForEachCharacter(wide, [&](char32_t code, std::u16string_view units) {
        if (code == U' ' && (cell.empty() || cell.back() == u' ')) return;
        const std::size_t before = places.empty() ? 0 : places.back().width_to_end;
        places.push_back({cell.size(), before + (In(kWideCharacters, code) ? 2 : 1)});
        cell.append(units);
    });
    if (!cell.empty() && cell.back() == u' ') {
        cell.pop_back();
        places.pop_back();
    }
    if (places.empty() || places.back().width_to_end <= max_width) return base::Utf16ToUtf8(cell);
    if (max_width == 0) return std::string();
    // The characters that fit in max_width - 1, then the mark that says the
    // value goes on.
    const auto cut = std::find_if(places.begin(), places.end(),
                                  [&](const Place& place) { return place.width_to_end > max_width - 1; });
    cell.resize(cut->start);
    while (!cell.empty() && cell.back() == u' ') cell.pop_back();
    cell.push_back(u'\u2026');
    return base::Utf16ToUtf8(cell);
}

}  // namespace desktop
