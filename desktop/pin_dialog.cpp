#include "desktop/pin_dialog.h"

#include <vector>

#include "desktop/dialog_text.h"
#include "desktop/helper_programs.h"
#include "os/spawn.h"

namespace desktop {

namespace {

// The entry dialog's label is plain text (no markup), but it takes "_" as the
// mark of a mnemonic and "\" as the start of an escape ("\n"): both are
// doubled, so a token's label shows as it is.
std::string EntryLabel(const std::string& text) {
    std::string label;
    for (const char c : DialogValue(text, true)) {
        if (c == '_' || c == '\\') label += c;
        label += c;
    }
    return label;
}

}  // namespace

base::Result<PinDialogAnswer> AskPinWithDialog(const std::string& zenity, const std::string& title,
                                               const std::string& text,
                                               const std::function<bool(std::string_view)>& typed) {
    bool overflow = false;
    // The title and the text (which name a token by the label it gives
    // itself) are attached to their options without control characters.
    const base::Result<int> status = os::RunProgramInto(
        {zenity, "--entry", "--hide-text", "--title=" + DialogValue(title), "--text=" + EntryLabel(text),
         "--width=480"},
        HelperProgramOptions(),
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
