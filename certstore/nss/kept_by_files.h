#pragma once
// An object made from files (an NSS database opened on its files), kept
// between walks of the store while those files stay as they were: same
// identity, settled (FileIdentity), folders with the same entries. Any
// change, or a file too freshly changed to vouch for, makes the next walk
// make it anew, so a walk sees what it would see with nothing kept.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "certstore/file_identity.h"

namespace certstore {

// What a set of paths hold now: each path's identity (or its absence) and,
// for a folder, its entries' identities.
struct FilesFingerprint {
    std::vector<std::pair<std::string, std::optional<FileIdentity>>> files;
    bool settled = true;  // every identity settled before it was taken

    static FilesFingerprint Of(const std::vector<std::string>& paths);
    bool operator==(const FilesFingerprint& other) const { return files == other.files; }
};

template <class T>
class KeptByFiles {
public:
    // The kept object for `key` while the `paths` are unchanged; else what
    // `make` gives (a failure: nothing), kept when the paths were settled.
    base::Result<std::shared_ptr<T>> Get(const std::string& key, const std::vector<std::string>& paths,
                                         const std::function<base::Result<std::shared_ptr<T>>()>& make) {
        FilesFingerprint now = FilesFingerprint::Of(paths);
        std::lock_guard lock(mutex_);
        if (kept_ && key == key_ && now == fingerprint_) return kept_;
        // The old object goes before the new one is made, so that the two
        // are never open on the same files at once through this keeper.
        kept_.reset();
        base::Result<std::shared_ptr<T>> made = make();
        if (made && *made && now.settled) {
            kept_ = *made;
            key_ = key;
            fingerprint_ = std::move(now);
        }
        return made;
    }

    // Lets go of the kept object (at exit); holders still using it keep it
    // until they are done.
    void Release() {
        std::lock_guard lock(mutex_);
        kept_.reset();
        key_.clear();
        fingerprint_ = {};
    }

private:
    std::mutex mutex_;
    std::string key_;
    FilesFingerprint fingerprint_;
    std::shared_ptr<T> kept_;
};

}  // namespace certstore
