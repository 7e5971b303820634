/*
 * Has pdftoppm or mutool draw one page into a greymap file, loads it, and compares such images
 * pixel by pixel. RenderPage produces the images, Changed reduces two of them to a region, Crop
 * cuts a region out, and InkDifference scores two images of equal size. No state is kept between
 * calls.
 */
#include "tests/support/page_pixels.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "desktop/helper_programs.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/env_override.h"

namespace qs_test {
namespace {

// A binary greymap ("P5"), as both renderers write it.
std::optional<GrayImage> ReadPgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream header(data);
    std::string magic;
    int width = 0, height = 0, max = 0;
    header >> magic >> width >> height >> max;
    // A file that could not be opened leaves `magic` empty and ends here too.
    if (magic != "P5" || width <= 0 || height <= 0 || max != 255) return std::nullopt;
    // For the header "P5\n612 792\n255\n" the read position is 14 after the 255, so the pixels
    // start at byte 15.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;  // one white-space byte
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (data.size() < start + size) return std::nullopt;
    GrayImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                        data.begin() + static_cast<std::ptrdiff_t>(start + size));
    return image;
}

void Include(PixelRegion& region, int x, int y) {
    // The first pixel must replace the empty region, whose left and top of 0 would otherwise stay
    // as minimums. Pixel (5, 7) gives {5, 7, 5, 7}; adding (3, 9) then gives {3, 7, 5, 9}.
    if (region.Empty()) {
        region = {x, y, x, y};
        return;
    }
    region.left = std::min(region.left, x);
    region.right = std::max(region.right, x);
    region.top = std::min(region.top, y);
    region.bottom = std::max(region.bottom, y);
}

}  // namespace

const char* RendererName(Renderer renderer) { return renderer == Renderer::kPoppler ? "pdftoppm" : "mutool draw"; }

std::optional<std::string> RendererMissing(Renderer renderer) {
    if (renderer == Renderer::kPoppler && !desktop::FindOnPath("pdftoppm")) {
        return std::string("pdftoppm is missing: install poppler-utils (scripts/packages.txt)");
    }
    if (renderer == Renderer::kMupdf && !desktop::FindOnPath("mutool")) {
        return std::string("mutool is missing: install mupdf-tools (scripts/packages.txt)");
    }
    return std::nullopt;
}

std::optional<GrayImage> RenderPage(Renderer renderer, const std::string& pdf, int page, std::string& error) {
    // Removed on return, by which time ReadPgm has copied the pixels into memory.
    TempFolder folder;
    const std::string out = (folder.Path() / "page").string();
    const std::string number = std::to_string(page);
    std::vector<std::string> command;
    // pdftoppm adds ".pgm" to the name it is given, and -singlefile keeps it from adding a page
    // number; mutool takes the full name. Either way the result is page.pgm.
    if (renderer == Renderer::kPoppler) {
        command = {"pdftoppm", "-r", "72", "-gray", "-f", number, "-l", number, "-singlefile", pdf, out};
    } else {
        command = {"mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", out + ".pgm", pdf, number};
    }
    if (RunProgram(command, error) != 0) return std::nullopt;
    std::optional<GrayImage> image = ReadPgm(out + ".pgm");
    if (!image) error = std::string(RendererName(renderer)) + " wrote no greymap";
    return image;
}

PixelRegion Changed(const GrayImage& before, const GrayImage& after) {
    PixelRegion region;
    // Sizes that differ count as a change of the whole `after` image.
    if (before.width != after.width || before.height != after.height) return {0, 0, after.width - 1, after.height - 1};
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            if (before.At(x, y) != after.At(x, y)) Include(region, x, y);
        }
    }
    return region;
}

GrayImage Crop(const GrayImage& image, const PixelRegion& region) {
    GrayImage part;
    if (region.Empty()) return part;
    part.width = region.Width();
    part.height = region.Height();
    for (int y = region.top; y <= region.bottom; ++y) {
        for (int x = region.left; x <= region.right; ++x) {
            // Pixels beyond the image's edge become white, so the part has the region's full size
            // even where the region sticks out.
            const bool inside = x >= 0 && y >= 0 && x < image.width && y < image.height;
            part.pixels.push_back(inside ? image.At(x, y) : 255);
        }
    }
    return part;
}

double InkDifference(const GrayImage& a, const GrayImage& b) {
    // Images without pixels, such as crops of an empty region, also score 2, even against each
    // other.
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 2;
    double difference = 0, ink_a = 0, ink_b = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        difference += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        ink_a += 255 - a.pixels[i];
        ink_b += 255 - b.pixels[i];
    }
    // Dividing by the larger amount of ink keeps the score independent of the area of white around
    // it. One black pixel against none gives 255 / 255 = 1; one black pixel each in different
    // places gives 510 / 255 = 2. Two blank images score 0 instead of dividing by zero.
    const double ink = std::max(ink_a, ink_b);
    return ink == 0 ? 0 : difference / ink;
}

}  // namespace qs_test
