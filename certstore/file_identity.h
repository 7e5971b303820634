#pragma once
// What a file is, as far as the store's kept entries are concerned: which
// file (device, inode) and what was last done to it (size, modification and
// change times, mode, owner). Rewriting, replacing, chmod and chown each
// change it. Times on disk are coarse (a clock tick, on some file systems
// seconds), so a file changed twice within one tick can keep its identity:
// an identity taken too soon after the file's last change is not settled and
// vouches for nothing.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace certstore {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;

    static FileIdentity Of(const struct stat& info);
    bool operator==(const FileIdentity&) const = default;

    // True when the file's last change lies far enough before `read_start`
    // (when its content was read) that no later change can share its times.
    bool SettledBefore(const timespec& read_start) const;
};

// The current time, for SettledBefore.
timespec FileClockNow();

}  // namespace certstore
