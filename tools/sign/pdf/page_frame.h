#pragma once
// A page as a reader shows it. A page's content lives in its own "user
// space"; a viewer shows the crop box of it, turned clockwise by the page's
// /Rotate. A box that must read upright on screen is planned in "shown"
// coordinates (origin at the lower-left corner of the page as shown, x to
// the right, y up) and only then mapped back to user space for the widget's
// /Rect; its appearance is turned the other way by the form's /Matrix, so
// that the page's rotation sets it upright again.

#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace signtool {

struct Box {
    double left = 0, bottom = 0, right = 0, top = 0;

    double Width() const { return right - left; }
    double Height() const { return top - bottom; }
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
    // True when the two boxes share an area (touching edges do not count).
    bool Overlaps(const Box& other) const {
        return left < other.right && other.left < right && bottom < other.top && other.bottom < top;
    }
};


// The box a PDF rectangle array [x1 y1 x2 y2] spans, its corners in any
// order; nothing when it is not an array of four numbers.
std::optional<Box> BoxOf(QPDFObjectHandle rectangle);

class PageFrame {
public:
    // The page's crop box (its media box when there is none, inherited keys
    // followed) and its /Rotate, taken as 0, 90, 180 or 270.
    static PageFrame Of(QPDFObjectHandle page);
    PageFrame(const Box& crop, int rotation);

    int Rotation() const { return rotation_; }
    // The size of the page as shown.
    double ShownWidth() const;
    double ShownHeight() const;

    // The user-space box that shows as `shown`, and back.
    Box ToUser(const Box& shown) const;
    Box ToShown(const Box& user) const;

    // The /Matrix of an appearance drawn upright in shown coordinates, so
    // that the page's rotation turns it back: "[a b c d 0 0]"; empty for an
    // unturned page.
    std::string AppearanceMatrix() const;

private:
    Box crop_;
    int rotation_ = 0;
};

// Where a box of `width` × `height` (as shown) goes on `frame`: the first
// place, from the lower-left corner as shown along the bottom edge and then
// row by row upwards, that overlaps none of `taken` (user-space boxes). A
// box larger than the page sits in its lower-left corner when that is free.
// Nothing when every place is taken.
std::optional<Box> FreePlace(const PageFrame& frame, double width, double height, const std::vector<Box>& taken);

}  // namespace signtool
