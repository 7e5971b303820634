#pragma once
// Notices for the user: what a message box would say. Any layer raises one
// here; how a person sees it is the program's choice, made once at start by
// installing a Notifier (the broker: a desktop dialog, else a line on
// standard error; tests: a recorder). A library never shows one itself.
// With no notifier installed a notice is only traced.

#include <memory>
#include <string_view>

namespace base {

// Styles, as message boxes know them: an OK button, and the icon bits.
inline constexpr unsigned kNoticeOk = 0x00;
inline constexpr unsigned kNoticeIconError = 0x10;
inline constexpr unsigned kNoticeIconWarning = 0x30;
inline constexpr unsigned kNoticeIconInformation = 0x40;

class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows the notice and returns once the user has dismissed it.
    virtual void Notify(std::string_view text, std::string_view caption, unsigned style) = 0;
};

// Raises one notice through the installed notifier and returns once it has
// been dismissed. Without a notifier it becomes the trace line
// "notice: CAPTION: TEXT".
void Notify(std::string_view text, std::string_view caption, unsigned style);

// Installs `notifier` for the whole process (null: none) and returns the one
// it replaces.
std::shared_ptr<Notifier> SetNotifier(std::shared_ptr<Notifier> notifier);

}  // namespace base
