#pragma once
// Opening a file whose content this process runs or obeys (a component
// module, its registration file, a helper program), so that what is checked
// is what is used and no other user can have put it there.
//
// The file's folder is resolved once (symbolic links among the folders, such
// as /lib -> usr/lib, are followed there), then walked from "/" one folder at
// a time, each opened without following a link and checked on its open
// descriptor before the next name is looked up in it. Every folder must be
// owned by the user or root and must not let anyone else change its entries:
// not writable by others (unless it is root's and sticky, as /tmp is) nor by
// a group other than the user's own. The file itself is opened in the last
// folder without following a symbolic link and checked on its descriptor: a
// regular file owned by the user or root, writable by neither group nor
// others. The caller then reads or loads the file through that descriptor
// (for example through /proc/self/fd/N), never again through its path.

#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace os {

struct TrustedFileFailure {
    enum class Kind {
        kMissing,    // the file or a folder on its way does not exist
        kUnsafe,     // a folder or the file may be changed by another user, or the file is a link
        kNotAFile,   // not a regular file
        kUnreadable, // any other failure to open or examine (errno in `error`)
    };
    Kind kind = Kind::kUnreadable;
    int error = 0;     // the errno value, where one applies
    std::string text;  // names the file or folder at fault, what is wrong and what to do
};

enum class FinalLink {
    kRefuse,  // the path must name the file itself
    kFollow,  // a symbolic link at the end is followed first (as for programs
              // installed as links, /usr/bin/sh -> dash); the file it leads to
              // and the folders on its way are checked
};

// Opens the regular file at the absolute `path` read-only, close-on-exec.
base::Result<base::UniqueFd, TrustedFileFailure> OpenTrustedFile(const std::string& path,
                                                                 FinalLink final_link = FinalLink::kRefuse);

// Checks the entry `name` of the open folder `folder` (named `path` in
// messages) as OpenTrustedFile checks its file, without following a link
// (a link is refused). For a file that another library opens by its path:
// in a folder that OpenTrustedFolder accepted, no other user can put
// something else in its place afterwards.
base::Result<void, TrustedFileFailure> CheckTrustedFileIn(int folder, const std::string& name,
                                                          const std::string& path);

// Opens (O_PATH, close-on-exec) the folder at `path`, links among its
// folders followed once as above, after checking it and every folder on its
// way as a trusted file's folders are checked: a folder whose entries no
// other user can change. The failure says which folder and which owner or
// mode is at fault.
base::Result<base::UniqueFd, TrustedFileFailure> OpenTrustedFolder(const std::string& path);

// The path through which the open descriptor `fd` names its file again:
// "/proc/self/fd/N".
std::string DescriptorPath(int fd);

}  // namespace os
