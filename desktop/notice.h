#pragma once
// User notices: the broker's stand-in for a modal message box.
//
// With a graphical session (DISPLAY or WAYLAND_DISPLAY set) and zenity on PATH,
// a notice is a blocking zenity dialog; otherwise it is one line
// "<caption>: <text>" on standard error (the text's line ends become blanks),
// written without waiting for its reader (dropped when it cannot be written at
// once). Tests install a sink of their own.

#include <memory>
#include <string_view>

namespace desktop {

// Styles, as message boxes know them: an OK button, and the icon bits.
inline constexpr unsigned kNoticeOk = 0x00;
inline constexpr unsigned kNoticeIconError = 0x10;
inline constexpr unsigned kNoticeIconWarning = 0x30;
inline constexpr unsigned kNoticeIconInformation = 0x40;

class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    // Shows the notice and returns once the user has dismissed it.
    virtual void Show(std::string_view text, std::string_view caption, unsigned style) = 0;
};

// Shows one notice through the current sink; blocks until it is dismissed.
void ShowNotice(std::string_view text, std::string_view caption, unsigned style);

// Replaces the process-wide sink; returns the previous one. A null sink
// restores the default (dialog or standard error).
std::shared_ptr<NoticeSink> SetNoticeSink(std::shared_ptr<NoticeSink> sink);

}  // namespace desktop
