/*
 * Reduces a file's status to a comparable value, and tells whether its times are old enough for an
 * equal value to mean an unchanged file.
 */
#include "certstore/file_identity.h"

#include <algorithm>

namespace certstore {
namespace {

// Coarser than any local file system's time stamps (FAT keeps two seconds).
constexpr std::int64_t kTimeStampGrainNs = 2'000'000'000;

// Widened before multiplying, so the product is computed in 64 bits.
std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& info) {
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified_ns = Nanoseconds(info.st_mtim);
    identity.changed_ns = Nanoseconds(info.st_ctim);
    identity.mode = info.st_mode;
    identity.owner = info.st_uid;
    identity.group = info.st_gid;
    return identity;
}

// Takes the later time, since chmod moves only the change time. A last change at 10 s is unsettled
// for a read started at 12 s, and settled one nanosecond later.
bool FileIdentity::SettledBefore(const timespec& read_start) const {
    return std::max(modified_ns, changed_ns) + kTimeStampGrainNs < Nanoseconds(read_start);
}

// Wall-clock time, because file time stamps are too.
timespec FileClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace certstore
