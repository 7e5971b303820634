#pragma once
// Where a person clicks in zenity's dialogs on a private X display: a row of
// the certificate list, OK and Cancel. The positions hold for zenity's
// default theme without a window manager, as Xvfb shows it.

#include "tests/support/virtual_display.h"

namespace qs_test {

// The certificate list's width (components/sample/certificate_dialog.cpp)
// tells it from the smaller dialogs that share its title.
inline constexpr int kCertificateListWidth = 1200;

// Clicks the radio button of row `row` (0 for the first) of a list.
bool PickRow(const VirtualDisplay& display, const VirtualDisplay::Window& list, int row);
// Clicks the dialog's OK button (bottom right) or its Cancel button (left of OK).
bool ClickOk(const VirtualDisplay& display, const VirtualDisplay::Window& dialog);
bool ClickCancel(const VirtualDisplay& display, const VirtualDisplay::Window& dialog);

}  // namespace qs_test
