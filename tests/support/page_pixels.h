#pragma once
// Pages rendered by two independent readers, poppler's pdftoppm and mupdf's
// `mutool draw`, as grey images at 72 dpi (one pixel a point), and the parts
// of them that tests compare: where two renderings differ, and where the ink
// is inside a region.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qs_test {

enum class Renderer { kPoppler, kMupdf };
const char* RendererName(Renderer renderer);
// Why `renderer` cannot run here; nothing when it can.
std::optional<std::string> RendererMissing(Renderer renderer);

struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row from the top, 0 black, 255 white
    std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Page `page` (from 1) of `pdf`, as the page is shown (its /Rotate
// applied); nothing, with the reason in `error`, when it cannot be drawn.
std::optional<GrayImage> RenderPage(Renderer renderer, const std::string& pdf, int page, std::string& error);

// A region of pixels, edges included; empty when nothing was found.
struct PixelRegion {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool Empty() const { return right < left || bottom < top; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    bool Overlaps(const PixelRegion& other) const {
        return !Empty() && !other.Empty() && left <= other.right && other.left <= right && top <= other.bottom &&
               other.top <= bottom;
    }
    // True when `inner` lies within this region, give or take `slack` pixels.
    bool Holds(const PixelRegion& inner, int slack) const {
        return inner.left >= left - slack && inner.right <= right + slack && inner.top >= top - slack &&
               inner.bottom <= bottom + slack;
    }
};

// The smallest region that holds every pixel in which `before` and `after`
// (the same size) differ.
PixelRegion Changed(const GrayImage& before, const GrayImage& after);

// The part of `image` in `region`.
GrayImage Crop(const GrayImage& image, const PixelRegion& region);

// How far apart two drawings are: the differences of their pixels as a part
// of the ink they hold (0 for the same drawing, about 1 and more for
// drawings that share little); 2 when their sizes differ.
double InkDifference(const GrayImage& a, const GrayImage& b);

}  // namespace qs_test
