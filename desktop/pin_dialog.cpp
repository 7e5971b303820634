#include "desktop/pin_dialog.h"

#include <vector>

#include "desktop/dialog_text.h"
#include "desktop/helper_programs.h"
#include "os/spawn.h"

namespace desktop {

base::Result<PinDialogAnswer> AskPinWithDialog(const std::string& zenity, const std::string& title,
                                               const std::function<bool(std::string_view)>& typed) {
    bool overflow = false;
    // The title (which names a token by the label it gives itself) is attached
    // to its option without control characters. It is only the window's
    // title, which is never read as markup, and the password dialog has no
    // text of its own (nor a --no-markup option) to protect.
    const base::Result<int> status = os::RunProgramInto(
        {zenity, "--password", "--title=" + DialogValue(title), "--width=480"}, HelperProgramOptions(),
        [&typed, &overflow](std::string_view piece) { overflow = overflow || !typed(piece); });
    if (!status) return base::Fail("the PIN dialog could not be shown: " + status.error().text);
    // zenity ends with 1 for Cancel and for a closed window.
    if (*status == 1) return PinDialogAnswer::kCancelled;
    if (*status != 0) {
        return base::Fail("the PIN dialog could not be shown (zenity ended with status " + std::to_string(*status) +
                          ")");
    }
    return overflow ? PinDialogAnswer::kTooLong : PinDialogAnswer::kGiven;
}

}  // namespace desktop
