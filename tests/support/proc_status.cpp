/*
 * Reads a process's figures from its files under /proc, afresh on each call and with no state kept
 * between calls. The state, parent and processor time queries share one parser of the stat line,
 * and the two yes-or-no questions build on the state query, taking a process that cannot be read
 * as false. The memory search joins three files: maps gives the writable ranges, pagemap tells
 * which of their pages hold data, and mem yields the bytes. Elsewhere a figure that cannot be read
 * comes back as nullopt, so that it is not mistaken for zero.
 */
#include "tests/support/proc_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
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
    // For "42 (a) b) S 7 ..." the text kept is " S 7 ...", where a search for the first
    // parenthesis would have cut inside the name.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    return std::istringstream(text.substr(close + 1));
}

}  // namespace

std::optional<long> ProcStatusKiB(pid_t pid, const std::string& field) {
    std::ifstream status(ProcPath(pid, "status"));
    const std::string prefix = field + ":";
    for (std::string line; std::getline(status, line);) {
        // The colon in the prefix makes the name match whole: "VmRSS" finds "VmRSS:   1234 kB" and
        // yields 1234, while "Vm" finds nothing. The unit stays unread.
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
    // Extraction into a char skips the blank that follows the name, so the state letter is read
    // first and the parent's id next.
    if (!fields || !(*fields >> state.state >> state.parent)) return std::nullopt;
    return state;
}

bool IsChildOfThisProcess(pid_t pid) {
    const std::optional<ProcessState> state = ProcessStateOf(pid);
    return state && state->parent == ::getpid();
}

// A child that has ended but is not yet collected is in state Z: false here, though
// IsChildOfThisProcess still says true.
bool IsRunning(pid_t pid) {
    const std::optional<ProcessState> state = ProcessStateOf(pid);
    return state && state->state != 'Z' && state->state != 'X';
}

std::optional<int> OpenDescriptorCount(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator entries(ProcPath(pid, "fd"), error);
    if (error) return std::nullopt;
    int count = 0;
    // The iterator leaves out the dot and dot-dot entries, so the count needs no correction.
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
    // Skips eleven fields, the 3rd to the 13th, because the stream starts at the state; the next
    // two reads are then utime and stime.
    for (int field = 3; field <= 13; ++field) {
        if (!(*fields >> skipped)) return std::nullopt;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(*fields >> user >> system)) return std::nullopt;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return std::nullopt;
    // Both times are in clock ticks: at 100 ticks a second, 250 user and 50 system ticks give 3.0
    // seconds.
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
        // A thread that ends between the listing and this read makes the whole call return
        // nothing, rather than a sum that lacks its time.
        if (!(schedstat >> running)) return std::nullopt;
        nanoseconds += running;
    }
    return static_cast<double>(nanoseconds) / 1e9;
}

namespace {

// An open descriptor, closed with its owner.
struct Descriptor {
    explicit Descriptor(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

struct Mapping {
    std::uint64_t start = 0, end = 0;
    std::string name;
};

std::vector<Mapping> WritableMappings(pid_t pid) {
    std::vector<Mapping> mappings;
    std::ifstream maps(ProcPath(pid, "maps"));
    for (std::string line; std::getline(maps, line);) {
        Mapping mapping;
        char perms[8] = {};
        int name_at = 0;
        // Only the two addresses and the permissions count towards the 3, since neither the
        // skipped fields nor %n adds to sscanf's result. In permissions such as "rw-p", index 1 is
        // the write flag.
        if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %7s %*s %*s %*s %n", &mapping.start, &mapping.end,
                        perms, &name_at) < 3 ||
            perms[1] != 'w')
            continue;
        // %n stores the offset where the name begins, so a name with blanks is kept whole; it
        // stays 0 if the scan stopped earlier.
        if (name_at > 0 && static_cast<std::size_t>(name_at) <= line.size()) mapping.name = line.substr(name_at);
        if (mapping.name.empty()) mapping.name = "anonymous";
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

}  // namespace

std::optional<std::vector<std::string>> CopiesInWritableMemory(pid_t pid, std::string_view needle) {
    const Descriptor memory(ProcPath(pid, "mem"));
    const Descriptor pagemap(ProcPath(pid, "pagemap"));
    if (memory.fd < 0 || pagemap.fd < 0 || needle.empty()) return std::nullopt;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::uint64_t kShadowSize = std::uint64_t{16} << 30;
    constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
    constexpr std::uint64_t kSwapped = std::uint64_t{1} << 62;
    std::vector<std::string> copies;
    std::vector<std::uint64_t> entries;
    std::vector<char> bytes;
    bool read_any = false;
    for (const Mapping& mapping : WritableMappings(pid)) {
        if (mapping.end - mapping.start >= kShadowSize) continue;
        // Runs of pages that are in memory (or swapped out), read whole so
        // that a copy across a page boundary is found too.
        for (std::uint64_t at = mapping.start; at < mapping.end;) {
            // At most 4096 pages are looked up at a time, which bounds both buffers: with 4 KiB
            // pages, 32 KiB of entries and 16 MiB of bytes.
            const std::uint64_t batch = std::min<std::uint64_t>((mapping.end - at) / page, 4096);
            entries.assign(batch, 0);
            const auto entry_bytes = static_cast<ssize_t>(batch * sizeof(std::uint64_t));
            // pagemap holds one 8-byte entry per virtual page, so with 4 KiB pages address 0x10000
            // is page 16, at offset 128. A short read gives up this mapping only, and the search
            // goes on with the next.
            if (::pread(pagemap.fd, entries.data(), entry_bytes, static_cast<off_t>(at / page * 8)) != entry_bytes)
                break;
            for (std::uint64_t i = 0; i < batch;) {
                if ((entries[i] & (kPresent | kSwapped)) == 0) {
                    ++i;
                    continue;
                }
                std::uint64_t run = i;
                while (run < batch && (entries[run] & (kPresent | kSwapped)) != 0) ++run;
                const std::uint64_t from = at + i * page;
                bytes.resize((run - i) * page);
                // Offsets in mem are the process's virtual addresses. The process may have
                // unmapped the range since maps was read, so a failed read passes over the run
                // instead of ending the search.
                const ssize_t got = ::pread(memory.fd, bytes.data(), bytes.size(), static_cast<off_t>(from));
                if (got > 0) {
                    read_any = true;
                    const std::string_view seen(bytes.data(), static_cast<std::size_t>(got));
                    // Moving on by one byte finds overlapping copies too: "aa" in "aaa" is
                    // reported at offsets 0 and 1.
                    for (std::size_t found = seen.find(needle); found != std::string_view::npos;
                         found = seen.find(needle, found + 1)) {
                        char where[64];
                        std::snprintf(where, sizeof where, " at 0x%" PRIx64, from + found);
                        copies.push_back(mapping.name + where);
                    }
                }
                i = run;
            }
            at += batch * page;
        }
    }
    // An empty list means that memory was read and held no copy; when not one read succeeded, that
    // cannot be claimed.
    if (!read_any) return std::nullopt;
    return copies;
}

}  // namespace qs_test
