#include "tests/support/zenity_dialogs.h"

#include <functional>

namespace qs_test {
namespace {

// Makes `clicks` until `dialog` closes, at most three times; false when a
// click cannot be made or the dialog stays.
bool UntilClosed(const VirtualDisplay& display, const VirtualDisplay::Window& dialog,
                 const std::function<bool()>& clicks) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!clicks()) return false;
        if (display.WaitUntilClosed(dialog, 10)) return true;
    }
    return false;
}

bool Ok(const VirtualDisplay& display, const VirtualDisplay::Window& dialog) {
    return display.Click(dialog, dialog.width - 50, dialog.height - 25);
}

}  // namespace

// Rows start below the prompt and the column headers; the radio button is at
// the start of each row.
bool PickRowAndOk(const VirtualDisplay& display, const VirtualDisplay::Window& list, int row) {
    return UntilClosed(display, list, [&] { return display.Click(list, 26, 72 + 23 * row) && Ok(display, list); });
}

bool ClickOk(const VirtualDisplay& display, const VirtualDisplay::Window& dialog) {
    return UntilClosed(display, dialog, [&] { return Ok(display, dialog); });
}

bool ClickCancel(const VirtualDisplay& display, const VirtualDisplay::Window& dialog) {
    return UntilClosed(display, dialog,
                       [&] { return display.Click(dialog, dialog.width - 140, dialog.height - 25); });
}

bool Dismiss(const VirtualDisplay& display, const VirtualDisplay::Window& box) {
    return UntilClosed(display, box, [&] { return display.Press(box, "Return"); });
}

}  // namespace qs_test
