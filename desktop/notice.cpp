#include "desktop/notice.h"

#include <optional>
#include <string>

#include "base/nonblocking_lines.h"
#include "desktop/dialog_text.h"
#include "desktop/helper_programs.h"

namespace desktop {
namespace {

const char* DialogKind(unsigned style) {
    switch (style & 0xF0) {
        case base::kNoticeIconInformation: return "--info";
        case base::kNoticeIconWarning: return "--warning";
        // A plain box carries this system's failure reports: show them as errors.
        default: return "--error";
    }
}

// One line, whatever lines the text has (a dialog shows them one under the
// other), so that a reader of standard error takes each notice whole. Never
// waits for the reader of standard error (base/nonblocking_lines.h).
void WriteLine(std::string_view text, std::string_view caption) {
    std::string line;
    line.reserve(caption.size() + text.size() + 2);
    line.append(caption).append(": ");
    for (const char c : text) line.push_back(c == '\n' ? ' ' : c);
    base::StandardErrorLines().Write(line);
}

// Runs zenity directly (no shell), with the caption and text attached to their
// options, without control characters, and markup off. True when the dialog
// was shown and closed.
bool ShowDialog(const std::string& zenity, std::string_view text, std::string_view caption, unsigned style) {
    std::string error;
    const std::optional<ProgramResult> result =
        RunProgram(zenity,
                   {DialogKind(style), "--title=" + DialogValue(caption), "--text=" + DialogValue(text, true),
                    "--no-markup"},
                   error);
    // zenity exits 0 for OK and 1 when the window is closed; anything else
    // (such as no usable display) means the user saw nothing.
    return result && (result->exit_status == 0 || result->exit_status == 1);
}

}  // namespace

void DesktopNotifier::Notify(std::string_view text, std::string_view caption, unsigned style) {
    if (const std::optional<std::string> zenity = FindDialogProgram()) {
        if (ShowDialog(*zenity, text, caption, style)) return;
    }
    WriteLine(text, caption);
}

}  // namespace desktop
