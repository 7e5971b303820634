#pragma once
// Tells what happened in one folder since it was last asked, through the
// kernel's file-change notices (inotify): which names were written to,
// re-permissioned, created, removed or renamed, and whether the folder itself
// changed. Only folders on local file systems are watched: on network and
// user-space file systems, changes made elsewhere raise no notice.
// Changes made through a shared memory mapping raise none either; nothing
// edits certificate files that way.

#include <memory>
#include <string>
#include <vector>

#include "os/unique_fd.h"

namespace certstore {

class DirectoryWatch {
public:
    // Watches the folder at `path`; null when it cannot be watched (not a
    // local file system, no notices available).
    static std::unique_ptr<DirectoryWatch> Start(const std::string& path);

    struct Changes {
        // The folder itself changed (re-permissioned, removed, renamed), or
        // notices were lost: nothing known about it holds any more.
        bool everything = false;
        // Names created, removed or renamed in it.
        bool names_came_or_went = false;
        // Every name that any notice was about.
        std::vector<std::string> names;
    };

    // What happened since the last call (or since Start). Never blocks.
    Changes Collect();

private:
    explicit DirectoryWatch(os::UniqueFd fd) : fd_(std::move(fd)) {}

    os::UniqueFd fd_;
};

}  // namespace certstore
