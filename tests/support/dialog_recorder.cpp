/*
 * Puts a shell script named zenity first on PATH and reads back what it was called with. Each call
 * appends its arguments to a log in the recorder's folder; Dialogs splits that log into calls, and
 * MessageTexts picks the message texts out of those. The log is read afresh on each query, so
 * dialogs from programs still running appear as they come.
 */
#include "tests/support/dialog_recorder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qs_test {
namespace {

// Separators of the log: one call ends with RS, each argument with US, so
// that texts with line ends are kept whole.
constexpr char kEndOfCall = '\x1e';
// The script's printf writes these same two bytes in octal, \037 and \036, so both places must
// change together.
constexpr char kEndOfArgument = '\x1f';

std::string Log(const TempFolder& folder) { return (folder.Path() / "dialogs.log").string(); }

}  // namespace

DialogRecorder::DialogRecorder(const std::string& display, const std::string& real_zenity) {
    const std::string script = (folder_.Path() / "zenity").string();
    // With a real zenity, exec replaces the shell, so the lines after it do not run and the caller
    // gets the real exit status.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "{ for a in \"$@\"; do printf '%s\\037' \"$a\"; done; printf '\\036'; } >> '"
                          << Log(folder_) << "'\n"
                          << (real_zenity.empty() ? "" : "exec '" + real_zenity + "' \"$@\"\n")
                          << "case \"$1\" in --list) exit 1 ;; esac\n"
                          << "exit 0\n";
    ::chmod(script.c_str(), 0700);
    const char* path = std::getenv("PATH");
    const std::string new_path = folder_.Path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    env_.push_back(std::make_unique<EnvOverride>("DISPLAY", display.c_str()));
    env_.push_back(std::make_unique<EnvOverride>("WAYLAND_DISPLAY", nullptr));
    env_.push_back(std::make_unique<EnvOverride>("PATH", new_path.c_str()));
}

// "--info", US, "--text=Hi", US, RS reads back as one call of two arguments. A call whose RS is
// not yet written is left out, and a missing log gives an empty list.
std::vector<std::vector<std::string>> DialogRecorder::Dialogs(const std::string& kind) const {
    std::ifstream in(Log(folder_), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> call;
    std::string argument;
    for (const char c : log) {
        if (c == kEndOfArgument) {
            call.push_back(std::move(argument));
            argument.clear();
        } else if (c == kEndOfCall) {
            if (kind.empty() || (!call.empty() && call[0] == kind)) calls.push_back(std::move(call));
            call.clear();
        } else {
            argument.push_back(c);
        }
    }
    return calls;
}

std::vector<std::string> DialogRecorder::MessageTexts() const {
    std::vector<std::string> texts;
    for (const std::vector<std::string>& call : Dialogs()) {
        if (call.empty() || (call[0] != "--error" && call[0] != "--warning" && call[0] != "--info")) continue;
        for (const std::string& argument : call) {
            // 7 is the length of "--text=", so "--text=Hi" yields "Hi".
            if (argument.starts_with("--text=")) texts.push_back(argument.substr(7));
        }
    }
    return texts;
}

}  // namespace qs_test
