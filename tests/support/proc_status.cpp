#include "tests/support/proc_status.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qs_test {
namespace {

std::string ProcPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// The fields of /proc/<pid>/stat from the third (the state) on. The command
// name before them, in parentheses, may hold blanks and parentheses, so they
// are counted from after its last closing one.
std::optional<std::istringstream> StatFields(pid_t pid) {
    std::ifstream stat(ProcPath(pid, "stat"));
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    return std::istringstream(text.substr(close + 1));
}

}  // namespace

std::optional<long> ProcStatusKiB(pid_t pid, const std::string& field) {
    std::ifstream status(ProcPath(pid, "status"));
    const std::string prefix = field + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream value(line.substr(prefix.size()));
        long kib = 0;
        if (value >> kib) return kib;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ProcessState> ProcessStateOf(pid_t pid) {
    std::optional<std::istringstream> fields = StatFields(pid);
    ProcessState state;
    if (!fields || !(*fields >> state.state >> state.parent)) return std::nullopt;
    return state;
}

bool IsChildOfThisProcess(pid_t pid) {
    const std::optional<ProcessState> state = ProcessStateOf(pid);
    return state && state->parent == ::getpid();
}

bool IsRunning(pid_t pid) {
    const std::optional<ProcessState> state = ProcessStateOf(pid);
    return state && state->state != 'Z' && state->state != 'X';
}

std::optional<int> OpenDescriptorCount(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator entries(ProcPath(pid, "fd"), error);
    if (error) return std::nullopt;
    int count = 0;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) return std::nullopt;
        ++count;
    }
    return count;
}

std::optional<double> ProcessCpuSeconds(pid_t pid) {
    // utime and stime are fields 14 and 15.
    std::optional<std::istringstream> fields = StatFields(pid);
    if (!fields) return std::nullopt;
    std::string skipped;
    for (int field = 3; field <= 13; ++field) {
        if (!(*fields >> skipped)) return std::nullopt;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(*fields >> user >> system)) return std::nullopt;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return std::nullopt;
    return static_cast<double>(user + system) / static_cast<double>(ticks);
}

std::optional<double> LiveThreadsCpuSeconds(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks(ProcPath(pid, "task"), error);
    if (error) return std::nullopt;
    unsigned long long nanoseconds = 0;
    for (; tasks != std::filesystem::directory_iterator(); tasks.increment(error)) {
        if (error) return std::nullopt;
        // The first field of schedstat is the time spent running, in ns.
        std::ifstream schedstat(tasks->path() / "schedstat");
        unsigned long long running = 0;
        if (!(schedstat >> running)) return std::nullopt;
        nanoseconds += running;
    }
    return static_cast<double>(nanoseconds) / 1e9;
}

}  // namespace qs_test
