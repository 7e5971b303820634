#include "certstore/folder/kept_entries.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "certstore/folder/directory_store.h"
#include "certstore/folder/directory_watch.h"
#include "certstore/file_identity.h"
#include "os/folder_names.h"

namespace certstore {
namespace {

// The failure of a system call, by the errno it set.
tl::unexpected<base::Failure> SystemFailure(int error = errno) {
    return base::Fail(error != 0 ? std::strerror(error) : "it cannot be read", error);
}

// The store entry names of the folder, sorted.
base::Result<std::vector<std::string>> ListEntryNames(const std::string& path) {
    base::Result<std::vector<std::string>> names = os::SortedFolderNames(path);
    if (!names) return SystemFailure(names.error().error_number);
    std::erase_if(*names, [](const std::string& name) { return !IsStoreEntryName(name); });
    return std::move(*names);
}

struct KeptEntry {
    bool kept = false;
    EntryOutcome outcome;
    FileIdentity identity;
    timespec read_start{};
    // Vouched for by the folder's notices; otherwise by its identity.
    bool watched = false;
};

class Keeper {
public:
    base::Result<KeptFolder> FolderOf(const std::string& path) {
        std::lock_guard lock(mutex_);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            const tl::unexpected<base::Failure> failure = SystemFailure();
            ResetLocked({}, {});
            return failure;
        }
        const FileIdentity folder = FileIdentity::Of(info);
        if (path != path_ || folder.device != folder_.device || folder.inode != folder_.inode) {
            ResetLocked(path, folder);
        }
        bool relist = !watch_;  // without notices, names that came or went show only in a new listing
        if (watch_) {
            const DirectoryWatch::Changes changes = watch_->Collect();
            if (changes.everything) {
                ResetLocked(path, folder);
                relist = true;
            } else {
                relist = relist || changes.names_came_or_went || !names_;
                for (const std::string& name : changes.names) {
                    if (const std::optional<std::size_t> index = IndexOf(name)) entries_[*index] = {};
                }
            }
        }
        if (relist) {
            base::Result<std::vector<std::string>> listed = ListEntryNames(path);
            if (!listed) {
                ResetLocked({}, {});
                return base::FailWith(std::move(listed.error()));
            }
            // What is kept goes along with its name; entries gone are let go.
            std::vector<KeptEntry> entries(listed->size());
            for (std::size_t i = 0; i < listed->size(); ++i) {
                if (const std::optional<std::size_t> old = IndexOf((*listed)[i])) entries[i] = std::move(entries_[*old]);
            }
            entries_ = std::move(entries);
            names_ = std::make_shared<const std::vector<std::string>>(std::move(*listed));
            ++generation_;
        }
        return KeptFolder{path_, names_, generation_};
    }

    std::optional<EntryOutcome> Outcome(const KeptFolder& folder, std::size_t index) {
        std::lock_guard lock(mutex_);
        if (folder.generation != generation_ || index >= entries_.size()) return std::nullopt;
        KeptEntry& kept = entries_[index];
        if (!kept.kept) return std::nullopt;
        if (!kept.watched) {
            struct stat info {};
            const std::string path = path_ + "/" + (*names_)[index];
            if (::stat(path.c_str(), &info) != 0 || !(FileIdentity::Of(info) == kept.identity) ||
                !kept.identity.SettledBefore(kept.read_start)) {
                kept = {};
                return std::nullopt;
            }
        }
        return kept.outcome;
    }

    void Keep(const KeptFolder& folder, std::size_t index, const struct stat& info, const timespec& read_start,
              const EntryOutcome& outcome) {
        const FileIdentity identity = FileIdentity::Of(info);
        // A symbolic link's target, and a file with other hard links, can
        // change without a notice in the folder: the folder hears only of
        // changes made through its own names.
        struct stat link {};
        const std::string path = folder.path + "/" + (*folder.names)[index];
        const bool linked = ::lstat(path.c_str(), &link) != 0 || S_ISLNK(link.st_mode) || info.st_nlink > 1;
        std::lock_guard lock(mutex_);
        if (folder.generation != generation_ || index >= entries_.size()) return;
        const bool watched = watch_ != nullptr && !linked && WatchFileLocked(path, (*folder.names)[index], identity);
        if (!watched && !identity.SettledBefore(read_start)) return;  // it could change unseen
        entries_[index] = KeptEntry{true, outcome, identity, read_start, watched};
    }

    void Release() {
        std::lock_guard lock(mutex_);
        ResetLocked({}, {});
    }

private:
    // Watches the entry's file itself, so that a link to it made later in
    // another folder, and changes through that link, raise notices too. True
    // when the file is watched and, now that it is, still the one that was
    // read, with no other link through which it could have changed unseen.
    bool WatchFileLocked(const std::string& path, const std::string& name, const FileIdentity& read) {
        if (!watch_->WatchFile(path, name)) return false;
        struct stat now {};
        return ::stat(path.c_str(), &now) == 0 && now.st_nlink == 1 && FileIdentity::Of(now) == read;
    }

    // Where `name` is in the names listed last.
    std::optional<std::size_t> IndexOf(const std::string& name) const {
        if (!names_) return std::nullopt;
        const auto found = std::lower_bound(names_->begin(), names_->end(), name);
        if (found == names_->end() || *found != name) return std::nullopt;
        return static_cast<std::size_t>(found - names_->begin());
    }

    // Forgets everything; keeps the folder `path` (empty: none) from now on,
    // watched from before anything in it is read again.
    void ResetLocked(const std::string& path, const FileIdentity& folder) {
        entries_.clear();
        names_.reset();
        watch_.reset();
        path_ = path;
        folder_ = folder;
        ++generation_;
        if (!path.empty()) watch_ = DirectoryWatch::Start(path);
    }

    std::mutex mutex_;
    std::string path_;
    FileIdentity folder_;
    std::unique_ptr<DirectoryWatch> watch_;
    EntryNames names_;
    // What is kept for each of names_, by its place there.
    std::vector<KeptEntry> entries_;
    // Changes whenever names_ or the folder do: a walk's indexes are then stale.
    std::uint64_t generation_ = 0;
};

Keeper& TheKeeper() {
    // Never destroyed: at exit, ReleaseKeptEntries lets go of the keys, and
    // nothing else needs tearing down.
    static Keeper* keeper = new Keeper();
    return *keeper;
}

}  // namespace

base::Result<KeptFolder> KeptFolderOf(const std::string& path) { return TheKeeper().FolderOf(path); }

std::optional<EntryOutcome> KeptOutcome(const KeptFolder& folder, std::size_t index) {
    return TheKeeper().Outcome(folder, index);
}

void KeepOutcome(const KeptFolder& folder, std::size_t index, const struct stat& info, const timespec& read_start,
                 const EntryOutcome& outcome) {
    TheKeeper().Keep(folder, index, info, read_start, outcome);
}

void ReleaseKeptEntries() { TheKeeper().Release(); }

}  // namespace certstore
