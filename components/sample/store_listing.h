#pragma once
// The certificates of the user's store, read through the same store as the
// broker's (DefaultStorePath(), OpenDirectoryStore()): the same entries, in
// the same order, with the same rules for which files count and which keys
// may be used, and the same test of validity now.

#include <string>
#include <vector>

namespace sample {

struct OfferedCertificate {
    std::string entry;        // the store entry's file name
    std::string thumbprint;   // SHA-1 of the DER form, 40 upper-case hex digits
    std::string common_name;  // UTF-8; empty when the subject has none
    std::string subject;      // the whole subject name, one line
    std::string not_after;    // end of validity, "YYYY-MM-DD hh:mm:ss UTC"
    bool valid_now = false;   // as the broker judges it when it signs
    bool has_key = false;     // a private key that belongs to it, so it can sign

    // The common name, else the whole subject.
    const std::string& DisplayName() const { return common_name.empty() ? subject : common_name; }
};

struct StoreListing {
    std::string folder;
    bool opened = false;
    std::string open_error;  // why the folder could not be read
    std::vector<OfferedCertificate> certificates;  // every entry read, with or without a key
};

StoreListing ListStore();

}  // namespace sample
