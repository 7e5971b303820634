#include "certstore/folder/directory_watch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <linux/magic.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace certstore {
namespace {

// File systems whose every change, whoever makes it, passes through this
// kernel and so raises a notice.
bool IsLocalFileSystem(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

constexpr std::uint32_t kNamesCameOrWent = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kFolderItself = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_Q_OVERFLOW | IN_IGNORED;

}  // namespace

std::unique_ptr<DirectoryWatch> DirectoryWatch::Start(const std::string& path) {
    if (!IsLocalFileSystem(path)) return nullptr;
    base::UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.Valid()) return nullptr;
    constexpr std::uint32_t kMask =
        IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | kNamesCameOrWent | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    const int folder = ::inotify_add_watch(fd.Get(), path.c_str(), kMask);
    if (folder < 0) return nullptr;
    return std::unique_ptr<DirectoryWatch>(new DirectoryWatch(std::move(fd), folder));
}

bool DirectoryWatch::WatchFile(const std::string& path, const std::string& name) {
    // IN_ATTRIB also comes when a link to the file is made or removed.
    constexpr std::uint32_t kMask =
        IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;
    const int watch = ::inotify_add_watch(fd_.Get(), path.c_str(), kMask);
    if (watch < 0) return false;
    files_[watch] = name;
    return true;
}

DirectoryWatch::Changes DirectoryWatch::Collect() {
    Changes changes;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return changes;
        if (got <= 0) {
            changes.everything = true;  // the notices cannot be read: trust nothing
            return changes;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.wd != folder_ && (event.mask & IN_Q_OVERFLOW) == 0) {
                // About a watched file: its entry changed, or the watch is
                // gone with the file and the entry must be read again.
                const auto file = files_.find(event.wd);
                if (file == files_.end()) continue;
                changes.names.push_back(file->second);
                if ((event.mask & IN_IGNORED) != 0) files_.erase(file);
                continue;
            }
            if ((event.mask & kFolderItself) != 0 || event.len == 0) {
                // A notice without a name is about the folder itself (its
                // permissions decide what can be read in it).
                changes.everything = true;
                continue;
            }
            if ((event.mask & kNamesCameOrWent) != 0) changes.names_came_or_went = true;
            changes.names.emplace_back(name, ::strnlen(name, event.len));
        }
    }
}

}  // namespace certstore
