#include "components/sample/store_listing.h"

#include <algorithm>

#include "certstore/my_store.h"
#include "certstore/store_settings.h"

namespace sample {

StoreListing ListStore() {
    StoreListing listing;
    // Entries passed over are named when no certificate can sign: they are
    // often the reason.
    const std::vector<certstore::ListedSource> sources = certstore::ListStoreSources(
        certstore::StoreSourceSettings(), [&listing](const std::string& entry, const std::string& reason) {
            listing.passed_over.push_back(entry + ": " + reason);
        });
    std::string absent_folder;  // the default folder, when it is not there
    for (const certstore::ListedSource& source : sources) {
        if (!source.setting.on) continue;
        // A default that is not there was never set up: it is not named as tried.
        if (source.absent) {
            if (source.setting.kind == certstore::StoreSourceKind::kDirectory) absent_folder = source.setting.value;
            continue;
        }
        const std::string name = certstore::DescribeSource(source.setting);
        listing.sources += (listing.sources.empty() ? "" : ", ") + name;
        if (!source.opened) {
            listing.open_error += (listing.open_error.empty() ? "" : "; ") + name + ": " + source.problem;
            continue;
        }
        listing.opened = true;
        for (const certstore::ListedEntry& entry : source.entries) {
            const std::optional<certstore::Sha1Digest> hash = entry.cert->Sha1Hash();
            if (!hash) continue;                    // the broker could never find it by its thumbprint
            if (!entry.offered_by.empty()) continue;  // offered by an earlier source already
            OfferedCertificate offered;
            offered.summary = entry.cert->Describe();
            offered.thumbprint = certstore::ThumbprintText(*hash);
            const int validity = entry.cert->VerifyTimeValidityNow();
            offered.valid_now = validity == 0;
            offered.not_yet_valid = validity < 0;
            listing.certificates.push_back(std::move(offered));
        }
    }
    const bool any_on = std::any_of(sources.begin(), sources.end(),
                                    [](const certstore::ListedSource& source) { return source.setting.on; });
    if (!any_on) {
        listing.open_error = "every source is turned off";
    } else if (listing.sources.empty()) {
        listing.open_error = "no certificate has been added yet" +
                             (absent_folder.empty() ? std::string() : " (there is no folder " + absent_folder + ")") +
                             ", and no NSS database or token holds one";
    }
    return listing;
}

}  // namespace sample
