#pragma once
// The certificates of the user's store, read through the same store as the
// broker's (DefaultStorePath(), OpenDirectoryStore()): the same entries, in
// the same order, with the same rules for which files count and which keys
// may be used, and the same test of validity now.

#include <string>
#include <vector>

#include "certstore/cert_store.h"

namespace sample {

struct OfferedCertificate {
    // The entry's file name, subject, common name, validity period and
    // whether it holds a private key that belongs to it (so it can sign).
    certstore::CertificateSummary summary;
    std::string thumbprint;   // SHA-1 of the DER form, 40 upper-case hex digits
    bool valid_now = false;   // as the broker judges it when it signs

    // The common name, else the whole subject.
    const std::string& DisplayName() const {
        return summary.common_name.empty() ? summary.subject : summary.common_name;
    }
};

struct StoreListing {
    std::string folder;
    bool opened = false;
    std::string open_error;  // why the folder could not be read
    std::vector<OfferedCertificate> certificates;  // every entry read, with or without a key
};

StoreListing ListStore();

}  // namespace sample
