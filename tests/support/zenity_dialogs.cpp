#include "tests/support/zenity_dialogs.h"

namespace qs_test {

// Rows start below the prompt and the column headers; the radio button is at
// the start of each row.
bool PickRow(const VirtualDisplay& display, const VirtualDisplay::Window& list, int row) {
    return display.Click(list, 26, 72 + 23 * row);
}

bool ClickOk(const VirtualDisplay& display, const VirtualDisplay::Window& dialog) {
    return display.Click(dialog, dialog.width - 50, dialog.height - 25);
}

bool ClickCancel(const VirtualDisplay& display, const VirtualDisplay::Window& dialog) {
    return display.Click(dialog, dialog.width - 140, dialog.height - 25);
}

}  // namespace qs_test
