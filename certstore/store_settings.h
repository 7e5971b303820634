#pragma once
// The settings that make up the user's "MY" store: three sources, each with a
// variable of its own, walked in this order:
//   QUILLSTROKE_STORE  a folder of PEM and PKCS #12 files (the directory store)
//   QUILLSTROKE_NSSDB  an NSS database folder (sql: format), default ~/.pki/nssdb
//   QUILLSTROKE_PKCS11 a PKCS #11 URI (RFC 7512) selecting tokens, default "pkcs11:"
// A variable that is unset takes its default; one set to the empty string
// turns its source off.

#include <string>
#include <vector>

namespace certstore {

enum class StoreSourceKind { kDirectory, kNssDatabase, kPkcs11 };

struct StoreSourceSetting {
    StoreSourceKind kind = StoreSourceKind::kDirectory;
    std::string variable;  // the environment variable that sets it
    bool on = true;        // false when the variable is set to the empty string
    std::string value;     // the folder or the URI; empty when no default is known (no home folder)
    bool set = true;       // false: the default of an unset variable (StoreSourceSettings)
};

// The three sources, in walk order, as the environment sets them.
std::vector<StoreSourceSetting> StoreSourceSettings();

// How people call the source, with its value: "folder /x", "NSS database /y",
// "PKCS #11 tokens pkcs11:token=Z".
std::string DescribeSource(const StoreSourceSetting& setting);

// $QUILLSTROKE_STORE, else $XDG_DATA_HOME/quillstroke/my, else
// ~/.local/share/quillstroke/my. Empty when QUILLSTROKE_STORE is set to the
// empty string (the directory store is off) or no home directory is known.
std::string DefaultStorePath();

// ~/.pki/nssdb, the shared NSS database of the desktop; empty when no home
// folder is known.
std::string DefaultNssDatabasePath();

// QUILLSTROKE_NSSDB_PASSWORD_FILE: a file of the user's (mode 0600) whose
// first line is the NSS database's password, for scripts; empty when unset.
std::string NssPasswordFile();

}  // namespace certstore
