#include "components/sample/store_listing.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "certstore/cert_store.h"
#include "certstore/directory_store.h"

namespace sample {

StoreListing ListStore() {
    StoreListing listing;
    listing.folder = certstore::DefaultStorePath();
    if (listing.folder.empty()) {
        listing.open_error = "no home folder is known";
        return listing;
    }
    errno = 0;
    const std::unique_ptr<certstore::CertificateStore> store = certstore::OpenDirectoryStore(listing.folder);
    if (!store) {
        const int error = errno;
        listing.open_error = error != 0 ? std::strerror(error) : "it cannot be read";
        return listing;
    }
    listing.opened = true;
    while (const std::unique_ptr<certstore::StoreCertificate> cert = store->Next()) {
        const std::optional<certstore::Sha1Digest> hash = cert->Sha1Hash();
        if (!hash) continue;  // the broker could never find it by its thumbprint
        OfferedCertificate offered;
        offered.summary = cert->Describe();
        offered.thumbprint = certstore::ThumbprintText(*hash);
        offered.valid_now = cert->VerifyTimeValidityNow() == 0;
        listing.certificates.push_back(std::move(offered));
    }
    return listing;
}

}  // namespace sample
