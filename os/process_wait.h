#pragma once
// Opening another process for waiting, and waiting for it to end.
//
// Stands in for opening a process with synchronise access and waiting on its
// handle: a pidfd that becomes readable when the process has ended.

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/unique_fd.h"

namespace os {

enum class WaitResult {
    kSignalled,  // the process has ended
    kTimedOut,   // the time-out passed first
    kFailed,     // the wait itself failed (no process open, or an OS error)
};

class ProcessHandle {
public:
    ProcessHandle() noexcept = default;

    // Opens the process with the given id. An id of 0 or below, or one that
    // names no process, gives an invalid handle.
    static ProcessHandle Open(std::int32_t id);

    bool IsValid() const noexcept { return fd_.Valid(); }

    // Blocks until the process has ended, or until the time-out (if any) has
    // passed.
    WaitResult Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

    void Close() noexcept { fd_.Close(); }

private:
    explicit ProcessHandle(base::UniqueFd fd) noexcept : fd_(std::move(fd)) {}
    base::UniqueFd fd_;
};

}  // namespace os
