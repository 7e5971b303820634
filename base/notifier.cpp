/*
 * Hands a notice to whichever notifier is installed at that moment, else to the trace.
 */
#include "base/notifier.h"

#include <string>

#include "base/process_wide.h"
#include "base/trace.h"

namespace base {
namespace {

ProcessWide<std::shared_ptr<Notifier>> g_notifier;

}  // namespace

void Notify(std::string_view text, std::string_view caption, unsigned style) {
    // This copy keeps the notifier alive until its call returns, even if SetNotifier replaces it
    // meanwhile; the lock is already released by then.
    if (const std::shared_ptr<Notifier> notifier = g_notifier.Get()) {
        notifier->Notify(text, caption, style);
        return;
    }
    std::string line = "notice: ";
    line.append(caption).append(": ").append(text);
    Trace(line);
}

std::shared_ptr<Notifier> SetNotifier(std::shared_ptr<Notifier> notifier) {
    return g_notifier.Exchange(std::move(notifier));
}

}  // namespace base
