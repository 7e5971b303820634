#pragma once
// Asking the user for a PIN or password with a desktop password dialog
// (zenity --password), run without a shell. What the user types comes back
// through zenity's standard output into a wiped buffer; it is never in an
// argument, the environment or a trace.

#include <string>

#include "certstore/secret_text.h"

namespace platform {

enum class PinDialogAnswer {
    kGiven,      // `pin` holds what the user typed
    kCancelled,  // the user pressed Cancel or closed the dialog
    kFailed,     // the dialog could not be shown; `problem` says why
};

// Shows the dialog of the program at `zenity` with `title`, which names what
// the PIN is for and any warning, and waits for the user.
PinDialogAnswer AskPinWithDialog(const std::string& zenity, const std::string& title, SecretText& pin,
                                 std::string& problem);

}  // namespace platform
