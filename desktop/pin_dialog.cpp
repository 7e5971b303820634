#include "desktop/pin_dialog.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/helper_programs.h"

namespace platform {

PinDialogAnswer AskPinWithDialog(const std::string& zenity, const std::string& title, SecretText& pin,
                                 std::string& problem) {
    pin.Clear();
    bool overflow = false;
    std::string error;
    const std::optional<int> status = RunProgramInto(
        zenity, {"--password", "--title=" + title, "--width=480"},
        [&pin, &overflow](std::string_view piece) { overflow = overflow || !pin.Append(piece); }, error);
    if (!status) {
        pin.Clear();
        problem = "the PIN dialog could not be shown: " + error;
        return PinDialogAnswer::kFailed;
    }
    // zenity ends with 1 for Cancel and for a closed window.
    if (*status == 1) {
        pin.Clear();
        return PinDialogAnswer::kCancelled;
    }
    if (*status != 0) {
        pin.Clear();
        problem = "the PIN dialog could not be shown (zenity ended with status " + std::to_string(*status) + ")";
        return PinDialogAnswer::kFailed;
    }
    if (overflow) {
        pin.Clear();
        problem = "the PIN typed is longer than " + std::to_string(SecretText::kCapacity) + " characters";
        return PinDialogAnswer::kFailed;
    }
    pin.DropLineEnd();
    return PinDialogAnswer::kGiven;
}

}  // namespace platform
