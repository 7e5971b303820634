#pragma once
// The certificates of the user's store, read through the same sources as the
// broker's (StoreSourceSettings(), ListStoreSources()): the folder, the NSS
// database and the PKCS #11 tokens, in the same order, with the same rules
// for which entries count and which keys may be used, and the same test of
// validity now. A certificate that two sources hold is listed once, from the
// first.

#include <string>
#include <vector>

#include "certstore/cert_store.h"

namespace sample {

struct OfferedCertificate {
    // The entry's name and origin, subject, common name, validity period and
    // whether it holds a private key that belongs to it (so it can sign).
    certstore::CertificateSummary summary;
    std::string thumbprint;   // SHA-1 of the DER form, 40 upper-case hex digits
    bool valid_now = false;   // as the broker judges it when it signs
    bool not_yet_valid = false;  // not valid now because its period has not begun

    // The common name, else the whole subject.
    const std::string& DisplayName() const {
        return summary.common_name.empty() ? summary.subject : summary.common_name;
    }
};

struct StoreListing {
    std::string sources;     // the sources that are on, for messages: "folder /x, NSS database /y"
    bool opened = false;     // at least one source could be read
    std::string open_error;  // why none could, source by source
    std::vector<OfferedCertificate> certificates;  // every entry read, with or without a key
    // Entries passed over, each "ENTRY: why" (e.g. a key file that others
    // can read), as the broker's store passes them over.
    std::vector<std::string> passed_over;
};

StoreListing ListStore();

}  // namespace sample
