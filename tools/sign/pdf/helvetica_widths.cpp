#include "tools/sign/pdf/helvetica_widths.h"

#include <array>
#include <cstdint>

namespace signtool {
namespace {

// Advance widths of codes 0x20 to 0xFF; 0 for the codes WinAnsiEncoding
// leaves unused (0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D).
constexpr std::array<std::uint16_t, 224> kWidths = {
     278,  278,  355,  556,  556,  889,  667,  191,  333,  333,  389,  584,  278,  333,  278,  278,  // 0x20
     556,  556,  556,  556,  556,  556,  556,  556,  556,  556,  278,  278,  584,  584,  584,  556,  // 0x30
    1015,  667,  667,  722,  722,  667,  611,  778,  722,  278,  500,  667,  556,  833,  722,  778,  // 0x40
     667,  778,  722,  667,  611,  722,  667,  944,  667,  667,  611,  278,  278,  278,  469,  556,  // 0x50
     333,  556,  556,  500,  556,  556,  278,  556,  556,  222,  222,  500,  222,  833,  556,  556,  // 0x60
     556,  556,  333,  500,  278,  556,  500,  722,  500,  500,  500,  334,  260,  334,  584,    0,  // 0x70
     556,    0,  222,  556,  333, 1000,  556,  556,  333, 1000,  667,  333, 1000,    0,  611,    0,  // 0x80
       0,  222,  222,  333,  333,  350,  556, 1000,  333, 1000,  500,  333,  944,    0,  500,  667,  // 0x90
     278,  333,  556,  556,  556,  556,  260,  556,  333,  737,  370,  556,  584,  333,  737,  333,  // 0xA0
     400,  584,  333,  333,  333,  556,  537,  278,  333,  333,  365,  556,  834,  834,  834,  611,  // 0xB0
     667,  667,  667,  667,  667,  667, 1000,  722,  667,  667,  667,  667,  278,  278,  278,  278,  // 0xC0
     722,  722,  778,  778,  778,  778,  778,  584,  778,  722,  722,  722,  722,  667,  667,  611,  // 0xD0
     556,  556,  556,  556,  556,  556,  889,  500,  556,  556,  556,  556,  278,  278,  278,  278,  // 0xE0
     556,  556,  556,  556,  556,  556,  556,  584,  611,  556,  556,  556,  556,  500,  556,  500,  // 0xF0
};

// Control codes have no glyph; they are measured like a missing glyph would
// be drawn, as wide as the widest letter, so that a box never comes out too
// small.
constexpr double kUnknownWidth = 1000;

}  // namespace

double HelveticaWidth(std::string_view win_ansi) {
    double width = 0;
    for (const char c : win_ansi) {
        const auto code = static_cast<unsigned char>(c);
        width += code < 0x20 ? kUnknownWidth : kWidths[code - 0x20];
    }
    return width;
}

}  // namespace signtool
