#pragma once
// Asking the user for a PIN or password with a desktop password dialog
// (zenity --password), run without a shell and only as a program that no
// other user can have changed, through its checked descriptor
// (helper_programs.h). What the user types comes back through zenity's
// standard output, piece by piece, from a read buffer that is wiped
// afterwards; it is never in an argument, the environment or a trace.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace desktop {

enum class PinDialogAnswer {
    kGiven,      // the answer went to `typed` whole
    kCancelled,  // the user pressed Cancel or closed the dialog
    kTooLong,    // `typed` could not take all of the answer
};

// Shows the dialog of the program at `zenity` with `title`, which names what
// the PIN is for and any warning, and waits for the user. The title is
// attached to its option (--title=...) without control characters, so no
// token label can become an option or break a line. Each piece of the answer
// (its line end included) goes to `typed`, which keeps it in memory of its
// own and returns false when it cannot take it. Unless the answer is
// kGiven, what `typed` was given is no answer and the caller wipes it. Fails,
// saying why, when the dialog could not be shown.
base::Result<PinDialogAnswer> AskPinWithDialog(const std::string& zenity, const std::string& title,
                                               const std::function<bool(std::string_view)>& typed);

}  // namespace desktop
