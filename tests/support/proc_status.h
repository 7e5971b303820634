#pragma once
// What /proc says about another process of ours: its memory, its open
// descriptors and the processor time it has used. Soak runs, benchmarks and
// reliability tests read the broker's figures through these.

#include <sys/types.h>

#include <optional>
#include <string>

namespace qs_test {

// A "Vm..." line of /proc/<pid>/status (for example "VmRSS" or "VmHWM"), in
// KiB; nothing when the process or the line is not there.
std::optional<long> ProcStatusKiB(pid_t pid, const std::string& field);

// The number of entries in /proc/<pid>/fd; nothing when it cannot be read.
std::optional<int> OpenDescriptorCount(pid_t pid);

// A process's state letter (R, S, Z for one that has ended and not been
// collected, ...) and its parent's id, from /proc/<pid>/stat; nothing when
// there is no such process.
struct ProcessState {
    char state = '?';
    pid_t parent = -1;
};
std::optional<ProcessState> ProcessStateOf(pid_t pid);

// True while `pid` is this process's child, running or not yet collected:
// a child this process has left behind.
bool IsChildOfThisProcess(pid_t pid);

// True while `pid` runs: it exists and has not ended.
bool IsRunning(pid_t pid);

// User plus system processor time that the process has used so far, in
// seconds (clock-tick resolution); nothing when it cannot be read.
std::optional<double> ProcessCpuSeconds(pid_t pid);

// Processor time that the process's live threads have used so far, in
// seconds with nanosecond resolution (threads that have ended are not
// counted); nothing when it cannot be read.
std::optional<double> LiveThreadsCpuSeconds(pid_t pid);

}  // namespace qs_test
