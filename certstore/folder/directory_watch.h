#pragma once
// Tells what happened in one folder since it was last asked, through the
// kernel's file-change notices (inotify): which names were written to,
// re-permissioned, created, removed or renamed, and whether the folder itself
// changed. Only folders on local file systems are watched: on network and
// user-space file systems, changes made elsewhere raise no notice.
// Changes made through a shared memory mapping raise none either; nothing
// edits certificate files that way.
//
// The folder's own notices name only changes made through the folder: a file
// written or re-permissioned through a hard link in another folder raises
// none here. Files that are kept can therefore be watched themselves too
// (WatchFile): their notices come whatever name the change went through.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/unique_fd.h"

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

    // Also watches the file at `path`, the folder's entry `name`: from now
    // on every change to that file shows among the names under `name`,
    // whichever of its names it went through. False when it cannot be
    // watched (too many watches).
    bool WatchFile(const std::string& path, const std::string& name);

    // What happened since the last call (or since Start). Never blocks.
    Changes Collect();

private:
    DirectoryWatch(base::UniqueFd fd, int folder) : fd_(std::move(fd)), folder_(folder) {}

    base::UniqueFd fd_;
    int folder_;  // the folder's watch
    std::unordered_map<int, std::string> files_;  // each file's watch, with its entry name
};

}  // namespace certstore
