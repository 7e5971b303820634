#include "tests/support/virtual_display.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "os/spawn.h"
#include "tests/support/broker_launch.h"

namespace qs_test {
namespace {

constexpr const char kXvfb[] = "/usr/bin/Xvfb";
constexpr const char kXdotool[] = "/usr/bin/xdotool";

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::Start(std::string& reason) {
    if (!Exists(kXvfb)) {
        reason = "needs Xvfb (Debian package xvfb) for a display";
        return nullptr;
    }
    if (!Exists(kXdotool)) {
        reason = "needs xdotool (Debian package xdotool) to play the user's part";
        return nullptr;
    }
    // Numbers far from those a desktop or xvfb-run takes, spread by our id so
    // that suites running side by side seldom try the same one.
    for (int attempt = 0; attempt < 40; ++attempt) {
        const int number = 150 + (static_cast<int>(::getpid()) + attempt * 7) % 800;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (Exists("/tmp/.X" + std::to_string(number) + "-lock") || Exists(socket)) continue;
        // Appended, not ":" + ...: GCC 12 at -O3 warns about that (-Wrestrict).
        std::string name = ":";
        name += std::to_string(number);
        ChildProcess server = ChildProcess::Spawn(
            {kXvfb, name, "-screen", "0", "1920x1200x24", "-nolisten", "tcp"}, {}, "/dev/null");
        if (WaitUntil([&] { return Exists(socket) || !server.IsRunning(); }, std::chrono::seconds(20)) &&
            server.IsRunning()) {
            return std::unique_ptr<VirtualDisplay>(new VirtualDisplay(name, std::move(server)));
        }
    }
    reason = "no display could be started with Xvfb";
    return nullptr;
}

void VirtualDisplay::Stop() {
    if (!server_.IsRunning()) return;
    server_.Kill(SIGTERM);
    if (!server_.WaitExit(std::chrono::seconds(5))) server_.Kill();
}

bool VirtualDisplay::Xdotool(const std::vector<std::string>& arguments, std::string* output) const {
    std::vector<std::string> argv{kXdotool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    os::SpawnOptions options;
    options.stdin_path = "/dev/null";
    options.stderr_path = "/dev/null";  // its complaints about a display without a window manager
    std::vector<std::string> environment{"DISPLAY=" + name_};
    options.environment = environment;
    std::string error;
    const std::optional<os::ProgramResult> result = os::RunProgram(argv, options, error);
    if (output != nullptr) *output = result ? result->output : std::string();
    return result && result->exit_status == 0;
}

std::optional<VirtualDisplay::Window> VirtualDisplay::WaitForWindow(const std::string& title, int width, bool wide,
                                                                   int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string ids;
        Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, &ids);
        std::istringstream lines(ids);
        for (std::string id; std::getline(lines, id);) {
            std::string shell;
            if (!Xdotool({"getwindowgeometry", "--shell", id}, &shell)) continue;
            Window window{id};
            std::istringstream values(shell);
            for (std::string line; std::getline(values, line);) {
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
    return Xdotool({"mousemove", "--window", window.id, std::to_string(x), std::to_string(y), "click", "1"});
}

bool VirtualDisplay::Press(const Window& window, const std::string& key) const {
    return Xdotool({"windowfocus", "--sync", window.id}) && Xdotool({"key", "--clearmodifiers", key});
}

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
    return WaitUntil([&] { return !Xdotool({"getwindowname", window.id}); }, std::chrono::seconds(seconds));
}

}  // namespace qs_test
