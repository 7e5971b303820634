/*
 * Turns a process id into a pidfd, which stays with that process even if the id is reused, and
 * polls it until the process ends or the deadline passes.
 */
#include "os/process_wait.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace os {

ProcessHandle ProcessHandle::Open(std::int32_t id) {
    if (id <= 0) return ProcessHandle();
    // The descriptor is close-on-exec: pidfds always are.
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0);
    if (fd < 0) return ProcessHandle();
    return ProcessHandle(base::UniqueFd(static_cast<int>(fd)));
}

WaitResult ProcessHandle::Wait(std::optional<std::chrono::milliseconds> timeout) const {
    if (!fd_.Valid()) return WaitResult::kFailed;
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    for (;;) {
        int wait_ms = -1;
        if (timeout) {
            // Rounds up, so 0.4 ms left waits 1 ms instead of spinning on 0. The cap, about 12
            // days, fits an int; a longer time-out goes round the loop again.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait_ms = left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
        }
        pollfd entry{fd_.Get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait_ms);
        // poll also counts a bad descriptor as ready, with POLLNVAL set.
        if (ready > 0) return (entry.revents & POLLNVAL) ? WaitResult::kFailed : WaitResult::kSignalled;
        if (ready == 0) {
            if (Clock::now() >= deadline) return WaitResult::kTimedOut;
            continue;
        }
        if (errno != EINTR) return WaitResult::kFailed;
    }
}

}  // namespace os
