#pragma once
// Connecting to a broker that a benchmark has just started.

#include <chrono>
#include <string>
#include <thread>

#include "os/local_pipe.h"
#include "tests/support/broker_launch.h"

namespace qs_bench {

// Connects as soon as the broker listens: tries every 100 us (the client
// library's own retry is far coarser, which would hide the broker's start).
// An invalid handle when it does not listen promptly.
inline os::PipeHandle ConnectSoon(const std::string& path) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + qs_test::kPromptly;
    while (Clock::now() < deadline) {
        base::Result<os::PipeHandle> pipe = os::PipeHandle::ConnectPath(path, false, std::chrono::milliseconds(0));
        if (pipe) return std::move(*pipe);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return {};
}

}  // namespace qs_bench
