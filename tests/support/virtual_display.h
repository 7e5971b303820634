#pragma once
// A private X display (Xvfb) for tests of real dialogs, and xdotool to play
// the user's part in them: find a window, click in it, press keys.

#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_process.h"

namespace qs_test {

class VirtualDisplay {
public:
    // Starts Xvfb on a display number that it picks itself (-displayfd), so
    // that no other server, nor another suite's, has it. Null, with
    // `reason` saying what is missing, when Xvfb or xdotool cannot be had.
    static std::unique_ptr<VirtualDisplay> Start(std::string& reason);

    // The display name, e.g. ":143", for DISPLAY.
    const std::string& Name() const { return name_; }

    // Ends the server with SIGTERM, so that it removes its lock file and
    // socket (SIGKILL would leave them in /tmp for good).
    ~VirtualDisplay() { Stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Ends the server: every window on it goes, and the programs that showed
    // them end. For a test that has lost track of its dialogs.
    void Stop();

    struct Window {
        std::string id;
        int width = 0;
        int height = 0;
    };

    // Waits (up to `seconds`) for a visible window whose title is exactly
    // `title` and whose width is at least `width` (or, with `wide` false,
    // less), and then a moment more, until it takes input. At least: GTK
    // widens a window whose content needs more room than it asked for.
    std::optional<Window> WaitForWindow(const std::string& title, int width, bool wide, int seconds = 30) const;

    // Clicks the first mouse button at (x, y) in `window`.
    bool Click(const Window& window, int x, int y) const;

    // Gives `window` the keyboard and presses `key` (an X key name, e.g. Return).
    bool Press(const Window& window, const std::string& key) const;

    // Waits until no visible window has the title `title`.
    bool WaitUntilGone(const std::string& title, int seconds = 30) const;

    // Waits until `window` itself no longer exists (its program closed it).
    bool WaitUntilClosed(const Window& window, int seconds) const;

private:
    VirtualDisplay(std::string name, ChildProcess server) : name_(std::move(name)), server_(std::move(server)) {}
    bool Xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

    std::string name_;
    ChildProcess server_;
};

}  // namespace qs_test
