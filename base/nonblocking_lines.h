#pragma once
// Writing lines of diagnostics (trace lines, notices on standard error) so
// that the process never waits for whoever reads them: a reader that stops
// reading, a full pipe or FIFO, a terminal held by flow control. A line that
// cannot be written at once is dropped and counted instead.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "base/unique_fd.h"

namespace base {

class NonBlockingLines {
public:
    // Writes to `fd`, which stays the caller's. A pipe, FIFO or terminal is
    // reopened for writing without blocking (a description of our own, so
    // nobody else's reads or writes change); a socket is sent to without
    // waiting; a regular file is written as it is, which never waits. When
    // the descriptor comes to name another file, the next line follows it.
    explicit NonBlockingLines(int fd);
    NonBlockingLines(const NonBlockingLines&) = delete;
    NonBlockingLines& operator=(const NonBlockingLines&) = delete;

    // Writes `line` and a line feed, whole or (when the reader is not ready)
    // not at all; false when it was dropped. Never waits, never raises
    // SIGPIPE from a socket (a pipe with no reader left raises it where it is
    // not ignored, as the broker ignores it).
    bool Write(std::string_view line);

    // Write() for the last line of a process: gives up at once (dropping the
    // line) when another thread is writing at that moment, so that an ending
    // process never waits on a lock.
    bool WriteIfFree(std::string_view line);

    // How many lines were dropped so far.
    std::uint64_t Dropped() const { return dropped_; }

private:
    bool WriteLocked(std::string_view line);
    bool Send(const char* data, std::size_t size, std::size_t& sent);
    // Prepares for the file that the descriptor names now.
    void FollowDescriptor();

    enum class Kind { kNone, kFile, kSocket, kOther };
    int fd_;
    Kind kind_ = Kind::kNone;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    UniqueFd reopened_;           // our own non-blocking description, when one could be made
    std::mutex mutex_;            // one line at a time; never held while waiting
    bool line_cut_ = false;       // a line was cut short: the next one starts on a fresh line
    std::atomic<std::uint64_t> dropped_{0};
};

// The process's standard error, for lines of every kind.
NonBlockingLines& StandardErrorLines();

}  // namespace base
