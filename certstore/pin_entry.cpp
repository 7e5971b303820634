#include "certstore/pin_entry.h"

#include <optional>
#include <string_view>

#include "certstore/pin_file.h"
#include "desktop/helper_programs.h"
#include "desktop/pin_dialog.h"

namespace certstore {

PinOutcome ObtainPin(const PinQuestion& question, SecretText& pin, std::string& problem) {
    pin.Clear();
    if (!question.file.empty()) {
        std::string why;
        if (ReadPinFile(question.file, pin, why)) return PinOutcome::kGiven;
        problem = "The " + question.secret_word + " for " + question.holder + " cannot be read: " + why +
                  ". Nothing was signed.";
        return PinOutcome::kUnavailable;
    }
    if (const std::optional<std::string> zenity = desktop::FindDialogProgram()) {
        std::string title = "Quillstroke: " + question.secret_word + " for " + question.holder;
        if (!question.warning.empty()) title += " (" + question.warning + ")";
        std::string why;
        const auto typed = [&pin](std::string_view piece) { return pin.Append(piece); };
        const desktop::PinDialogAnswer answer = desktop::AskPinWithDialog(*zenity, title, typed, why);
        if (answer != desktop::PinDialogAnswer::kGiven) pin.Clear();
        switch (answer) {
            case desktop::PinDialogAnswer::kGiven:
                pin.DropLineEnd();
                // An empty answer is never tried: it could only cost a try.
                if (!pin.Empty()) return PinOutcome::kGiven;
                return PinOutcome::kCancelled;
            case desktop::PinDialogAnswer::kCancelled:
                return PinOutcome::kCancelled;
            case desktop::PinDialogAnswer::kTooLong:
                why = "the " + question.secret_word + " typed is longer than " +
                      std::to_string(SecretText::kCapacity) + " characters";
                break;
            case desktop::PinDialogAnswer::kFailed:
                break;
        }
        problem = "The " + question.secret_word + " for " + question.holder + " could not be asked for: " + why +
                  ". Nothing was signed.";
        return PinOutcome::kUnavailable;
    }
    problem = "Signing with " + question.holder + " needs its " + question.secret_word +
              ", and there is no graphical session to ask for it. For scripts, put it in a file of your own "
              "(mode 0600) and " + question.file_hint + ". Nothing was signed.";
    return PinOutcome::kUnavailable;
}

}  // namespace certstore
