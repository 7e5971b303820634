#pragma once
// The certificates of the user's store, as the sample component offers them.
// The store is a folder: $QUILLSTROKE_STORE, else $XDG_DATA_HOME/quillstroke/my
// (~/.local/share/quillstroke/my). Each entry is a PEM file or a PKCS #12
// file without a password, read in file-name order; hidden files are left
// out, and so are entries that group or others can read (they hold a private
// key), with a trace line.

#include <filesystem>
#include <string>
#include <vector>

namespace sample {

struct StoreCertificate {
    std::string file_name;
    std::string thumbprint;   // SHA-1 of the DER form, 40 upper-case hex digits
    std::string common_name;  // UTF-8; empty when the subject has none
    std::string subject;      // the whole subject name, one line
    std::string not_after;    // end of validity, as text
    bool valid_now = false;
};

struct StoreListing {
    std::filesystem::path folder;
    bool opened = false;
    std::string open_error;  // why the folder could not be read
    std::vector<StoreCertificate> certificates;
};

std::filesystem::path StoreFolder();
StoreListing ListStore();

}  // namespace sample
