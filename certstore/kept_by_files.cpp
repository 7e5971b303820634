/*
 * Takes a snapshot of a set of paths that can be compared with a later one. Folders are read one
 * level deep, and their entries are recorded in sorted order, so an unchanged set gives an equal
 * list. An identity too fresh to rely on, or a folder that cannot be opened, marks the whole
 * snapshot unsettled.
 */
#include "certstore/kept_by_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace certstore {
namespace {

struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

FilesFingerprint FilesFingerprint::Of(const std::vector<std::string>& paths) {
    FilesFingerprint fingerprint;
    // Read before the first stat, so no identity is judged against a time later than its own
    // reading.
    const timespec now = FileClockNow();
    const auto add = [&](const std::string& path) -> bool {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            fingerprint.files.emplace_back(path, std::nullopt);
            return false;
        }
        const FileIdentity identity = FileIdentity::Of(info);
        if (!identity.SettledBefore(now)) fingerprint.settled = false;
        fingerprint.files.emplace_back(path, identity);
        return S_ISDIR(info.st_mode);
    };
    for (const std::string& path : paths) {
        if (!add(path)) continue;
        const std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(path.c_str()));
        if (!dir) {
            fingerprint.settled = false;
            continue;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(path + "/" + name);
        }
        // readdir promises no order, and fingerprints are compared element by element.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) add(name);
    }
    return fingerprint;
}

}  // namespace certstore
