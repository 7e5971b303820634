/*
 * Keeps one process-wide list of created files, with the device and inode each had when
 * registered, and unlinks them on request. A single mutex guards the list; OwnedFileCreation holds
 * it for its whole life, so both removal functions wait until a file being created is on the list.
 * An entry is forgotten after a removal even when its path by then named another file.
 */
#include "os/owned_files.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace os {
namespace {

struct OwnedFile {
    std::string path;
    dev_t device;
    ino_t inode;
};

struct Registry {
    std::mutex mutex;
    std::vector<OwnedFile> files;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Caller holds the registry's mutex.
void UnlinkIfStillOurs(const OwnedFile& file) noexcept {
    struct stat now {};
    if (::lstat(file.path.c_str(), &now) == 0 && now.st_dev == file.device && now.st_ino == file.inode) {
        ::unlink(file.path.c_str());
    }
}

}  // namespace

// The mutex is not recursive: calling RemoveOwnedFile on the thread that holds one of these would
// deadlock.
OwnedFileCreation::OwnedFileCreation() : lock_(TheRegistry().mutex) {}

void OwnedFileCreation::Register(const std::string& path, const struct stat& identity) {
    TheRegistry().files.push_back(OwnedFile{path, identity.st_dev, identity.st_ino});
}

void RemoveOwnedFile(const std::string& path) noexcept {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = std::find_if(registry.files.begin(), registry.files.end(),
                           [&](const OwnedFile& file) { return file.path == path; });
    if (it == registry.files.end()) return;
    UnlinkIfStillOurs(*it);
    registry.files.erase(it);
}

void RemoveAllOwnedFiles() noexcept {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const OwnedFile& file : registry.files) UnlinkIfStillOurs(file);
    registry.files.clear();
}

}  // namespace os
