#pragma once
// Where a person clicks in zenity's dialogs on a private X display: a row of
// the certificate list, OK and Cancel. The positions hold for zenity's
// default theme without a window manager, as Xvfb shows it.

#include "tests/support/virtual_display.h"

namespace qs_test {

// The certificate list's width (components/sample/certificate_dialog.cpp),
// or more when its rows need more room, tells it from the smaller dialogs
// that share its title.
inline constexpr int kCertificateListWidth = 1200;

// Each of these acts until the dialog closes: on a busy machine a window can
// show before GTK takes input, and a click that comes too early is lost, so
// the same clicks are made again while the dialog is still there.

// Clicks the radio button of row `row` (0 for the first) of a list, then OK.
bool PickRowAndOk(const VirtualDisplay& display, const VirtualDisplay::Window& list, int row);
// Clicks the dialog's OK button (bottom right) or its Cancel button (left of OK).
bool ClickOk(const VirtualDisplay& display, const VirtualDisplay::Window& dialog);
bool ClickCancel(const VirtualDisplay& display, const VirtualDisplay::Window& dialog);
// Presses Return in a message box.
bool Dismiss(const VirtualDisplay& display, const VirtualDisplay::Window& box);

}  // namespace qs_test
