/*
 * Records what a set of paths holds at one moment, so that two such records can be compared to
 * detect a change. Folders contribute their direct entries, without going deeper.
 */
#include "certstore/nss/kept_by_files.h"

#include <sys/stat.h>

#include "os/folder_names.h"

namespace certstore {

FilesFingerprint FilesFingerprint::Of(const std::vector<std::string>& paths) {
    FilesFingerprint fingerprint;
    const timespec now = FileClockNow();
    const auto add = [&](const std::string& path) -> bool {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            // An absent path is recorded too, so its later appearance makes the fingerprints
            // differ.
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
        const base::Result<std::vector<std::string>> names = os::SortedFolderNames(path);
        if (!names) {
            // The entries are unknown, so the list cannot vouch for the folder's contents.
            fingerprint.settled = false;
            continue;
        }
        for (const std::string& name : *names) add(path + "/" + name);
    }
    return fingerprint;
}

}  // namespace certstore
