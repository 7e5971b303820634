#pragma once
// Asking the user for a PIN or password with a desktop entry dialog that
// hides what is typed (zenity --entry --hide-text), run without a shell and
// only as a program that no other user can have changed, through its checked
// descriptor (helper_programs.h). What the user types comes back through zenity's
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

// Shows the dialog of the program at `zenity` (an entry that hides what is
// typed) with `title` and, above the entry, `text`, which says what is asked
// for, what it is for and any warning (a desktop without title bars shows no
// title), and waits for the user. Both are attached to their options
// (--title=..., --text=...) without control characters (the text keeps its
// line breaks), so no token label can become an option or break a line, and
// the text's mnemonic underscores and backslash escapes are neutralised. Each piece of the answer
// (its line end included) goes to `typed`, which keeps it in memory of its
// own and returns false when it cannot take it. Unless the answer is
// kGiven, what `typed` was given is no answer and the caller wipes it. Fails,
// saying why, when the dialog could not be shown.
base::Result<PinDialogAnswer> AskPinWithDialog(const std::string& zenity, const std::string& title,
                                               const std::string& text,
                                               const std::function<bool(std::string_view)>& typed);

}  // namespace desktop
