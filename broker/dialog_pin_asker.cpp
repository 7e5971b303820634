/*
 * Asks for a PIN through a desktop dialog and turns the outcome into either the secret or a
 * PinNotGiven. The kind in PinNotGiven keeps a missing session, a cancelled dialog and a failure
 * apart for the caller.
 */
#include "broker/dialog_pin_asker.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/helper_programs.h"
#include "desktop/pin_dialog.h"

namespace broker {

using certstore::PinNotGiven;

base::Result<certstore::SecretText, PinNotGiven> DialogPinAsker::Ask(const certstore::PinQuestion& question) {
    const std::optional<std::string> zenity = desktop::FindDialogProgram();
    if (!zenity) {
        return base::FailWith(
            PinNotGiven{PinNotGiven::Kind::kCannotAsk, "there is no graphical session to ask for it"});
    }
    std::string title = "Quillstroke: " + question.secret_word + " for " + question.holder;
    // A secret_word "PIN", holder "Card" and warning "last try" give "Quillstroke: PIN for Card
    // (last try)".
    if (!question.warning.empty()) title += " (" + question.warning + ")";
    // What is typed goes straight into the secret's own buffer, and is wiped
    // with it when it is no answer.
    certstore::SecretText pin;
    // Holds pin by reference, so pin has to outlive the dialog call below.
    const auto typed = [&pin](std::string_view piece) { return pin.Append(piece); };
    const base::Result<desktop::PinDialogAnswer> answer = desktop::AskPinWithDialog(*zenity, title, typed);
    if (!answer) return base::FailWith(PinNotGiven{PinNotGiven::Kind::kFailed, answer.error().text});
    switch (*answer) {
        case desktop::PinDialogAnswer::kGiven:
            // zenity ends its output with a line feed, which would otherwise be taken as part of
            // the PIN.
            pin.DropLineEnd();
            return pin;
        case desktop::PinDialogAnswer::kCancelled:
            return base::FailWith(PinNotGiven{PinNotGiven::Kind::kCancelled, {}});
        case desktop::PinDialogAnswer::kTooLong:
            // The only case that leaves the switch, for the length message below.
            break;
    }
    return base::FailWith(PinNotGiven{PinNotGiven::Kind::kFailed,
                                      "the " + question.secret_word + " typed is longer than " +
                                          std::to_string(certstore::SecretText::kCapacity) + " characters"});
}

void InstallDialogPinAsker() { certstore::SetPinAsker(std::make_shared<DialogPinAsker>()); }

}  // namespace broker
