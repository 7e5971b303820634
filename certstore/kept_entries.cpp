/*
 * Keeps the decoded outcomes of one folder's entries in a process-wide keeper guarded by one
 * mutex. A walk first calls KeptFolderOf, which takes in pending notices and lists the names if
 * needed, then asks for each outcome by name and hands back what it had to read itself. A
 * generation number ties those later calls to the state the walk began with. Entries are vouched
 * for either by the folder's watch or by a fresh stat compared with the stored identity.
 */
#include "certstore/kept_entries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "certstore/directory_store.h"
#include "certstore/directory_watch.h"
#include "certstore/file_identity.h"

namespace certstore {
namespace {

struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entry names of the folder, sorted; nullopt with errno set when it
// cannot be read.
std::optional<std::vector<std::string>> ListEntryNames(const std::string& path) {
    const std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(path.c_str()));
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart; it
        // is cleared each time because earlier calls may have left a value in it.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return std::nullopt;
            break;
        }
        if (IsStoreEntryName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct KeptEntry {
    EntryOutcome outcome;
    FileIdentity identity;
    timespec read_start{};
    // Vouched for by the folder's notices; otherwise by its identity.
    bool watched = false;
};

class Keeper {
public:
    std::optional<KeptFolder> FolderOf(const std::string& path) {
        std::lock_guard lock(mutex_);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            // The reset can make system calls that overwrite errno, which the caller reads as the
            // reason for the failure.
            const int error = errno;
            ResetLocked({}, {});
            errno = error;
            return std::nullopt;
        }
        const FileIdentity folder = FileIdentity::Of(info);
        // The same path can come to name another folder, for instance after a rename, so device
        // and inode are compared as well.
        if (path != path_ || folder.device != folder_.device || folder.inode != folder_.inode) {
            ResetLocked(path, folder);
        }
        if (watch_) {
            const DirectoryWatch::Changes changes = watch_->Collect();
            if (changes.everything) {
                // The reset also clears names_, so the folder is listed again below, after the new
                // watch was started.
                ResetLocked(path, folder);
            } else {
                if (changes.names_came_or_went) names_.reset();
                for (const std::string& name : changes.names) entries_.erase(name);
            }
        }
        // Without notices, a name that came or went shows only in a new
        // listing, so the folder is listed at every walk.
        if (!watch_) names_.reset();
        if (!names_) {
            std::optional<std::vector<std::string>> listed = ListEntryNames(path);
            if (!listed) {
                const int error = errno;
                ResetLocked({}, {});
                errno = error;
                return std::nullopt;
            }
            // Outcomes of names still listed survive a new listing: with a and b kept and a and c
            // listed, b is dropped, a stays and c has nothing yet. The search needs the sorted
            // order and must run before the list is moved away below.
            std::erase_if(entries_, [&listed](const auto& kept) {
                return !std::binary_search(listed->begin(), listed->end(), kept.first);
            });
            // A new vector takes the old one's place, so a walk still holding the earlier names
            // can go on reading them.
            names_ = std::make_shared<const std::vector<std::string>>(std::move(*listed));
        }
        return KeptFolder{path_, names_, generation_};
    }

    std::optional<EntryOutcome> Outcome(const KeptFolder& folder, const std::string& name) {
        std::lock_guard lock(mutex_);
        // A walk that began at generation 3 finds nothing here once a reset has made it 4, even if
        // the new folder has an entry of the same name.
        if (folder.generation != generation_) return std::nullopt;
        const auto kept = entries_.find(name);
        if (kept == entries_.end()) return std::nullopt;
        if (!kept->second.watched) {
            struct stat info {};
            const std::string path = path_ + "/" + name;
            // The identity must also have been settled before the read began; otherwise a write
            // during the read could leave it looking the same.
            if (::stat(path.c_str(), &info) != 0 || !(FileIdentity::Of(info) == kept->second.identity) ||
                !kept->second.identity.SettledBefore(kept->second.read_start)) {
                entries_.erase(kept);
                return std::nullopt;
            }
        }
        return kept->second.outcome;
    }

    void Keep(const KeptFolder& folder, const std::string& name, const struct stat& info, const timespec& read_start,
              const EntryOutcome& outcome) {
        const FileIdentity identity = FileIdentity::Of(info);
        // A symbolic link's target can change without a notice in the folder.
        struct stat link {};
        const std::string path = folder.path + "/" + name;
        // A failed lstat counts as a link, so the entry falls back to the identity check.
        const bool linked = ::lstat(path.c_str(), &link) != 0 || S_ISLNK(link.st_mode);
        std::lock_guard lock(mutex_);
        // The folder may have been reset while the file was being read without the lock; its
        // outcome must not land among another folder's entries.
        if (folder.generation != generation_) return;
        const bool watched = watch_ != nullptr && !linked;
        if (!watched && !identity.SettledBefore(read_start)) return;  // it could change unseen
        entries_.insert_or_assign(name, KeptEntry{outcome, identity, read_start, watched});
    }

    void Release() {
        std::lock_guard lock(mutex_);
        ResetLocked({}, {});
    }

private:
    // Forgets everything; keeps the folder `path` (empty: none) from now on,
    // watched from before anything in it is read again.
    void ResetLocked(const std::string& path, const FileIdentity& folder) {
        entries_.clear();
        names_.reset();
        watch_.reset();
        path_ = path;
        folder_ = folder;
        // Makes every KeptFolder handed out earlier stale, including when the same path is taken
        // up again.
        ++generation_;
        if (!path.empty()) watch_ = DirectoryWatch::Start(path);
    }

    std::mutex mutex_;
    std::string path_;
    FileIdentity folder_;
    std::unique_ptr<DirectoryWatch> watch_;
    EntryNames names_;
    std::unordered_map<std::string, KeptEntry> entries_;
    std::uint64_t generation_ = 0;
};

Keeper& TheKeeper() {
    // Never destroyed: at exit, ReleaseKeptEntries lets go of the keys, and
    // nothing else needs tearing down.
    static Keeper* keeper = new Keeper();
    return *keeper;
}

}  // namespace

std::optional<KeptFolder> KeptFolderOf(const std::string& path) { return TheKeeper().FolderOf(path); }

std::optional<EntryOutcome> KeptOutcome(const KeptFolder& folder, const std::string& name) {
    return TheKeeper().Outcome(folder, name);
}

void KeepOutcome(const KeptFolder& folder, const std::string& name, const struct stat& info,
                 const timespec& read_start, const EntryOutcome& outcome) {
    TheKeeper().Keep(folder, name, info, read_start, outcome);
}

void ReleaseKeptEntries() { TheKeeper().Release(); }

}  // namespace certstore
