#include "desktop/notice.h"

#include <optional>
#include <string>

#include "base/nonblocking_lines.h"
#include "desktop/dialog_text.h"
#include "desktop/helper_programs.h"
#include "os/spawn.h"

namespace desktop {
namespace {

// The notice window's size, in pixels: room for a few lines of text, which
// wrap; a longer text scrolls.
constexpr int kNoticeWidth = 560;
constexpr int kNoticeHeight = 260;

// The window's icon, named as zenity knows it.
const char* IconName(unsigned style) {
    switch (style & 0xF0) {
        case base::kNoticeIconInformation: return "info";
        case base::kNoticeIconWarning: return "warning";
        // A plain box carries this system's failure reports: show them as errors.
        default: return "error";
    }
}

// One line, whatever lines the text has (a dialog shows them one under the
// other), so that a reader of standard error takes each notice whole. The
// text loses the control characters a dialog would drop too: a name from a
// certificate or a file could otherwise carry escape sequences that a
// terminal obeys (retitle it, move the cursor over earlier lines). Never
// waits for the reader of standard error (base/nonblocking_lines.h).
void WriteLine(std::string_view text, std::string_view caption) {
    std::string flat(text);
    for (char& c : flat) {
        if (c == '\n') c = ' ';
    }
    base::StandardErrorLines().Write(DialogValue(caption) + ": " + DialogValue(flat));
}

// Runs zenity directly (no shell) with a window of plain text (no markup)
// that it reads from its standard input: a notice can name a file, a token or
// a value that was refused, and a program's arguments can be read by every
// local user (/proc/PID/cmdline) while its window is open. Only the caption
// and fixed options are arguments. The text keeps its lines and loses its
// control and format characters (DialogValue). True when the dialog was
// shown and closed.
bool ShowDialog(const std::string& zenity, std::string_view text, std::string_view caption, unsigned style) {
    const base::Result<os::ProgramResult> result = os::RunProgram(
        {zenity, "--text-info", "--title=" + DialogValue(caption), std::string("--window-icon=") + IconName(style),
         "--width=" + std::to_string(kNoticeWidth), "--height=" + std::to_string(kNoticeHeight)},
        HelperProgramOptions(), DialogValue(text, true));
    // zenity exits 0 for OK and 1 for Cancel or when the window is closed
    // (both only close a notice); anything else (such as no usable display)
    // means the user saw nothing.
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
