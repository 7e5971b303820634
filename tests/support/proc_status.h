#pragma once
// What /proc says about another process of ours: its memory, its open
// descriptors and the processor time it has used. Soak runs, benchmarks and
// reliability tests read the broker's figures through these; tests of what
// a secret leaves behind search its memory.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Every copy of `needle` in the writable memory of process `pid` (heap,
// thread stacks, data of its libraries), each named by its mapping and
// address. Only pages that are in memory are read; mappings of 16 GiB and
// more (a sanitizer's shadow memory, which never holds data) are passed
// over. Reading another process's memory takes the right to trace it (for a
// process that is not dumpable: root); nullopt when it is not given.
std::optional<std::vector<std::string>> CopiesInWritableMemory(pid_t pid, std::string_view needle);

}  // namespace qs_test
