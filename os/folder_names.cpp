/*
 * Collects a folder's entries and sorts them, as readdir returns them in no set order.
 * DirectoryCloser closes an opened stream on every way out.
 */
#include "os/folder_names.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace os {
namespace {

struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

tl::unexpected<base::Failure> CannotRead(const std::string& path) {
    const int error = errno;
    return base::Fail("cannot read the folder " + path + ": " + std::strerror(error), error);
}

}  // namespace

base::Result<std::vector<std::string>> SortedFolderNames(const std::string& path) {
    const std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(path.c_str()));
    if (!dir) return CannotRead(path);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so clearing it first is what tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return CannotRead(path);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace os
