#pragma once
// What the directory store decoded, kept between walks: the sorted entry
// names of the folder and, for each entry, what reading it gave (certificate
// and key, or why it was passed over). A walk takes an entry from here only
// while the file is still exactly what was read:
//   - in a folder that is watched (DirectoryWatch), while no notice came
//     about the entry's name and none about the folder itself; the entry's
//     file is watched itself as well, so that a hard link made to it later
//     in another folder, and changes through that link, raise notices too;
//   - otherwise (a folder that cannot be watched, an entry that is a symbolic
//     link, whose target changes without a notice, or a file with more than
//     one hard link, which changes without a notice when written through
//     another name), while the file's identity is the one it had when it was
//     read, and that identity was settled (FileIdentity).
// So an entry that is replaced, rewritten, re-permissioned or removed, and a
// new one, are read afresh at the next walk, as if nothing were kept. What
// is kept is for one folder at a time: the last one opened. Private keys
// that leave it are freed, their memory cleared.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "certstore/cert_store.h"
#include "certstore/openssl_types.h"

namespace certstore {

// A certificate with its private key (or none), as an entry file gave them.
struct DecodedEntry {
    X509Ptr cert;
    EvpPkeyPtr key;  // freeing it clears the key's memory
    std::optional<Sha1Digest> sha1;
};

// What reading one entry file gave.
struct EntryOutcome {
    // Why the entry was passed over or cannot sign, in the order said.
    std::vector<std::string> warnings;
    // Null when the entry was passed over.
    std::shared_ptr<const DecodedEntry> decoded;
};

using EntryNames = std::shared_ptr<const std::vector<std::string>>;

// One walk's view of what is kept for its folder.
struct KeptFolder {
    std::string path;
    EntryNames names;              // the entry names, in walk order
    std::uint64_t generation = 0;  // what is kept now; a later reset makes it stale
};

// The entry names of the folder at `path`, in file-name order: the kept ones
// when nothing came or went since they were read, else read now. When the
// folder cannot be read, the failure carries the errno and its text.
base::Result<KeptFolder> KeptFolderOf(const std::string& path);

// The outcome kept for entry number `index` of `folder`'s names, while it
// still holds (see above); nullopt otherwise.
std::optional<EntryOutcome> KeptOutcome(const KeptFolder& folder, std::size_t index);

// Keeps what reading entry number `index` of `folder`'s names gave; `info`
// is the status of the file that was read, `read_start` the time just
// before it was opened.
void KeepOutcome(const KeptFolder& folder, std::size_t index, const struct stat& info, const timespec& read_start,
                 const EntryOutcome& outcome);

// Lets go of everything kept (at exit, and for tests that compare with a
// walk that finds nothing kept). Keys that a signature in progress holds are
// freed when it lets go of them.
void ReleaseKeptEntries();

}  // namespace certstore
