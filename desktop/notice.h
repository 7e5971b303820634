#pragma once
// Notices on the desktop: the broker's stand-in for a modal message box, as
// the notifier that a program installs (base/notifier.h).
//
// With a graphical session (DISPLAY or WAYLAND_DISPLAY set) and zenity on PATH,
// a notice is a blocking zenity window of text (--text-info), the text given
// on its standard input, never as an argument, and the style shown as the
// window's icon; otherwise it is one line
// "<caption>: <text>" on standard error (the text's line ends become blanks),
// written without waiting for its reader (dropped when it cannot be written at
// once).

#include <string_view>

#include "base/notifier.h"

namespace desktop {

class DesktopNotifier final : public base::Notifier {
public:
    void Notify(std::string_view text, std::string_view caption, unsigned style) override;
};

}  // namespace desktop
