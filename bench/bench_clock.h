#pragma once
// Processor-time clocks for benchmarks that report ratios: on a loaded
// machine processor time is disturbed far less than wall time.

#include <time.h>

#include <chrono>

namespace qs_bench {

using Seconds = std::chrono::duration<double>;

inline Seconds CpuClock(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Processor time of this whole process (all its threads) so far.
inline Seconds ProcessCpu() { return CpuClock(CLOCK_PROCESS_CPUTIME_ID); }

// Processor time of the calling thread so far.
inline Seconds ThreadCpu() { return CpuClock(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace qs_bench
