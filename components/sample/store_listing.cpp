#include "components/sample/store_listing.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/cert_store.h"
#include "platform/directory_store.h"

namespace sample {

StoreListing ListStore() {
    StoreListing listing;
    listing.folder = platform::DefaultStorePath();
    if (listing.folder.empty()) {
        listing.open_error = "no home folder is known";
        return listing;
    }
    errno = 0;
    const std::unique_ptr<platform::CertificateStore> store = platform::OpenDirectoryStore(listing.folder);
    if (!store) {
        const int error = errno;
        listing.open_error = error != 0 ? std::strerror(error) : "it cannot be read";
        return listing;
    }
    listing.opened = true;
    while (const std::unique_ptr<platform::StoreCertificate> cert = store->Next()) {
        const std::optional<platform::Sha1Digest> hash = cert->Sha1Hash();
        if (!hash) continue;  // the broker could never find it by its thumbprint
        OfferedCertificate offered;
        offered.summary = cert->Describe();
        offered.thumbprint = platform::ThumbprintText(*hash);
        offered.valid_now = cert->VerifyTimeValidityNow() == 0;
        listing.certificates.push_back(std::move(offered));
    }
    return listing;
}

}  // namespace sample
