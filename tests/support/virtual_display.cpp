/*
 * Runs a private Xvfb server and plays the user on it through xdotool. Start() launches the server
 * and reads the display number it reports; the object then passes that number as DISPLAY to each
 * xdotool run. Windows are found by title and size with WaitForWindow(), and the id it returns is
 * what Click(), Press() and WaitUntilClosed() work on. Waiting is done by polling, with a time
 * limit given by the caller.
 */
#include "tests/support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

#include "base/unique_fd.h"
#include "os/spawn.h"
#include "tests/support/broker_launch.h"

namespace qs_test {
namespace {

constexpr const char kXvfb[] = "/usr/bin/Xvfb";
constexpr const char kXdotool[] = "/usr/bin/xdotool";

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

// Returns null when no display can be had; `reason` is written only in that case.
std::unique_ptr<VirtualDisplay> VirtualDisplay::Start(std::string& reason) {
    if (!Exists(kXvfb)) {
        reason = "needs Xvfb (Debian package xvfb) for a display";
        return nullptr;
    }
    if (!Exists(kXdotool)) {
        reason = "needs xdotool (Debian package xdotool) to play the user's part";
        return nullptr;
    }
    // The server picks a display number that no other server holds (its lock
    // file is made atomically) and writes it to its standard output once it
    // takes connections: two suites started side by side never share one.
    // Without -noreset the server starts over each time its last client
    // leaves, and a dialog that opens in that moment finds no display.
    int report[2];
    // Close-on-exec keeps both ends out of unrelated child processes, where a stray write end
    // would hold the pipe open.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        reason = std::string("cannot make a pipe for Xvfb's display number: ") + std::strerror(errno);
        return nullptr;
    }
    base::UniqueFd read_end(report[0]);
    base::UniqueFd write_end(report[1]);
    // -displayfd 1 makes the server write its number to descriptor 1, its standard output, which
    // is the pipe.
    ChildProcess server = ChildProcess::Spawn(
        {kXvfb, "-displayfd", "1", "-noreset", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"}, {}, "/dev/null",
        write_end.Get());
    // This process must give up its own write end: otherwise a server that dies early would cause
    // no end of file, and the loop would wait out the full 30 seconds.
    write_end.Close();
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The number may arrive in pieces, such as "9" and then "9\n", so reading goes on until the
    // newline.
    while (number.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is worked out anew each round, so the 30 seconds bound the whole wait and
        // not each poll.
        pollfd entry{read_end.Get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        char piece[16];
        const ssize_t got = ::read(read_end.Get(), piece, sizeof piece);
        if (got <= 0) break;  // the server ended
        number.append(piece, static_cast<std::size_t>(got));
    }
    number = number.substr(0, number.find('\n'));
    // A server that ended without writing leaves the text empty. A complete "99\n" has become "99"
    // here, but counts only while the server still runs.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || !server.IsRunning()) {
        reason = "Xvfb did not start a display (no display number within 30 s)";
        return nullptr;
    }
    // Appended, not ":" + ...: GCC 12 at -O3 warns about that (-Wrestrict).
    std::string name = ":";
    name += number;
    return std::unique_ptr<VirtualDisplay>(new VirtualDisplay(name, std::move(server)));
}

void VirtualDisplay::Stop() {
    if (!server_.IsRunning()) return;
    // SIGTERM lets the server remove its lock file and socket; the second Kill() is for one that
    // has not ended after 5 seconds.
    server_.Kill(SIGTERM);
    if (!server_.WaitExit(std::chrono::seconds(5))) server_.Kill();
}

// True only when xdotool ran and exited with 0. A given `output` is overwritten in any case, and
// is empty when the program could not be run.
bool VirtualDisplay::Xdotool(const std::vector<std::string>& arguments, std::string* output) const {
    std::vector<std::string> argv{kXdotool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    os::SpawnOptions options;
    options.stdin_path = "/dev/null";
    options.stderr_path = "/dev/null";  // its complaints about a display without a window manager
    // DISPLAY goes into the child's options, so this process's own environment stays as it is.
    std::vector<std::string> environment{"DISPLAY=" + name_};
    options.environment = environment;
    const base::Result<os::ProgramResult> result = os::RunProgram(argv, options);
    if (output != nullptr) *output = result ? result->output : std::string();
    return result && result->exit_status == 0;
}

// `wide` chooses the side of the limit: with width 600, true accepts a window 600 or more wide,
// and false accepts only narrower ones. This tells apart windows that share a title. Nothing is
// returned when none fits in time.
std::optional<VirtualDisplay::Window> VirtualDisplay::WaitForWindow(const std::string& title, int width, bool wide,
                                                                   int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string ids;
        // The title is used as a regular expression, so special characters in it need escaping;
        // the anchors keep "Sign" from matching "Sign document".
        Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, &ids);
        std::istringstream lines(ids);
        for (std::string id; std::getline(lines, id);) {
            std::string shell;
            // A window can vanish between the search and this query; it is passed over.
            if (!Xdotool({"getwindowgeometry", "--shell", id}, &shell)) continue;
            Window window{id};
            std::istringstream values(shell);
            for (std::string line; std::getline(values, line);) {
                // The tool prints lines such as WIDTH=640; rfind at position 0 tests for the
                // prefix, and substr(6) leaves "640".
                if (line.rfind("WIDTH=", 0) == 0) window.width = std::stoi(line.substr(6));
                if (line.rfind("HEIGHT=", 0) == 0) window.height = std::stoi(line.substr(7));
            }
            if ((window.width >= width) == wide) {
                // A window that has just appeared may not take input yet;
                // under the sanitizers on a busy machine GTK needs a while.
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                return window;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

bool VirtualDisplay::Click(const Window& window, int x, int y) const {
    // x and y count from the window's top left corner. Move and click share one xdotool run, so no
    // other call from here comes between them.
    return Xdotool({"mousemove", "--window", window.id, std::to_string(x), std::to_string(y), "click", "1"});
}

bool VirtualDisplay::Press(const Window& window, const std::string& key) const {
    // The key command names no window and so reaches whichever has the focus; it is sent only
    // after the focus change has succeeded.
    return Xdotool({"windowfocus", "--sync", window.id}) && Xdotool({"key", "--clearmodifiers", key});
}

// Goes by title and visibility: a hidden window counts as gone, while another visible one with the
// same title keeps the wait going.
bool VirtualDisplay::WaitUntilGone(const std::string& title, int seconds) const {
    return WaitUntil(
        [&] {
            std::string ids;
            Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, &ids);
            return ids.empty();
        },
        std::chrono::seconds(seconds));
}

bool VirtualDisplay::WaitUntilClosed(const Window& window, int seconds) const {
    // Goes by id instead: asking for the name fails once the window is destroyed, so one that is
    // merely hidden still counts as open.
    return WaitUntil([&] { return !Xdotool({"getwindowname", window.id}); }, std::chrono::seconds(seconds));
}

}  // namespace qs_test
