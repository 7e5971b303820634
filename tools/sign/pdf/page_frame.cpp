#include "tools/sign/pdf/page_frame.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>

namespace signtool {
namespace {

// How far a new box keeps from the page's edges as shown, and from the
// boxes already there.
constexpr double kEdgeDistance = 36;
constexpr double kGap = 6;

// US Letter, for a page that names no usable box at all.
constexpr Box kLetter{0, 0, 612, 792};

Box Normalized(double x1, double y1, double x2, double y2) {
    return Box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

int QuarterTurns(QPDFObjectHandle rotate) {
    if (!rotate.isInteger()) return 0;
    const long long degrees = rotate.getIntValue();
    // A /Rotate that is not a multiple of 90 is not valid; it is shown unturned.
    if (degrees % 90 != 0) return 0;
    return static_cast<int>(((degrees / 90) % 4 + 4) % 4);
}

}  // namespace

std::optional<Box> BoxOf(QPDFObjectHandle rectangle) {
    if (!rectangle.isRectangle()) return std::nullopt;
    const QPDFObjectHandle::Rectangle r = rectangle.getArrayAsRectangle();
    return Normalized(r.llx, r.lly, r.urx, r.ury);
}

PageFrame PageFrame::Of(QPDFObjectHandle page) {
    QPDFPageObjectHelper helper(page);
    std::optional<Box> crop = BoxOf(helper.getCropBox());
    if (!crop || crop->Empty()) crop = BoxOf(helper.getMediaBox());
    if (!crop || crop->Empty()) crop = kLetter;
    return PageFrame(*crop, 90 * QuarterTurns(helper.getAttribute("/Rotate", false)));
}

PageFrame::PageFrame(const Box& crop, int rotation) : crop_(crop), rotation_(((rotation / 90) % 4 + 4) % 4 * 90) {}

double PageFrame::ShownWidth() const { return rotation_ % 180 == 0 ? crop_.Width() : crop_.Height(); }
double PageFrame::ShownHeight() const { return rotation_ % 180 == 0 ? crop_.Height() : crop_.Width(); }

Box PageFrame::ToUser(const Box& shown) const {
    const Box& c = crop_;
    switch (rotation_) {
        case 90:  // turned clockwise: the shown x runs up the page, the shown y leftwards
            return Normalized(c.right - shown.bottom, c.bottom + shown.left, c.right - shown.top, c.bottom + shown.right);
        case 180:
            return Normalized(c.right - shown.left, c.top - shown.bottom, c.right - shown.right, c.top - shown.top);
        case 270:
            return Normalized(c.left + shown.bottom, c.top - shown.left, c.left + shown.top, c.top - shown.right);
        default:
            return Normalized(c.left + shown.left, c.bottom + shown.bottom, c.left + shown.right, c.bottom + shown.top);
    }
}

Box PageFrame::ToShown(const Box& user) const {
    const Box& c = crop_;
    switch (rotation_) {
        case 90:
            return Normalized(user.bottom - c.bottom, c.right - user.left, user.top - c.bottom, c.right - user.right);
        case 180:
            return Normalized(c.right - user.left, c.top - user.bottom, c.right - user.right, c.top - user.top);
        case 270:
            return Normalized(c.top - user.bottom, user.left - c.left, c.top - user.top, user.right - c.left);
        default:
            return Normalized(user.left - c.left, user.bottom - c.bottom, user.right - c.left, user.top - c.bottom);
    }
}

std::string PageFrame::AppearanceMatrix() const {
    switch (rotation_) {
        case 90:  // a quarter turn anticlockwise undoes the page's clockwise one
            return "[0 1 -1 0 0 0]";
        case 180:
            return "[-1 0 0 -1 0 0]";
        case 270:
            return "[0 -1 1 0 0 0]";
        default:
            return "";
    }
}

std::optional<Box> FreePlace(const PageFrame& frame, double width, double height, const std::vector<Box>& taken) {
    const double page_width = frame.ShownWidth();
    const double page_height = frame.ShownHeight();
    // The first place keeps the box on a page too small for the distance.
    const double first_x = std::max(0.0, std::min(kEdgeDistance, page_width - width));
    const double first_y = std::max(0.0, std::min(kEdgeDistance, page_height - height));

    std::vector<Box> shown_taken;
    std::vector<double> xs{first_x}, ys{first_y};
    for (const Box& box : taken) {
        const Box shown = frame.ToShown(box);
        shown_taken.push_back(shown);
        // The places right of and above each box taken: the lowest, leftmost
        // free place, if there is one, starts at one of these.
        if (shown.right + kGap > first_x) xs.push_back(shown.right + kGap);
        if (shown.top + kGap > first_y) ys.push_back(shown.top + kGap);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (const double y : ys) {
        if (y != first_y && y + height > page_height) break;
        for (const double x : xs) {
            if (x != first_x && x + width > page_width) break;
            const Box place{x, y, x + width, y + height};
            const bool free = std::none_of(shown_taken.begin(), shown_taken.end(),
                                           [&](const Box& other) { return other.Overlaps(place); });
            if (free) return frame.ToUser(place);
        }
    }
    return std::nullopt;
}

}  // namespace signtool
