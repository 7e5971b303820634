#include "tools/sign/diagnosis.h"

#include <filesystem>
#include <string>
#include <vector>

#include "certstore/my_store.h"
#include "certstore/store_settings.h"
#include "component/component_registry.h"
#include "component/settings.h"

namespace signtool {
namespace {

constexpr const char kCreateHint[] =
    "create a test certificate with `quillstroke-store create-test-cert`, or import yours with "
    "`quillstroke-store import FILE`";

struct StoreCounts {
    bool opened = false;
    std::string sources;  // the sources that are on, for people
    int certificates = 0;
    int valid_now = 0;
};

// Counts what the broker's store offers: certificates with their key, each
// once. Entries that cannot be used are counted out silently: the broker's
// trace names them.
StoreCounts CountStore() {
    StoreCounts counts;
    const std::vector<certstore::ListedSource> sources =
        certstore::ListStoreSources(certstore::StoreSourceSettings(), [](const std::string&, const std::string&) {});
    for (const certstore::ListedSource& source : sources) {
        if (!source.setting.on) continue;
        counts.sources += (counts.sources.empty() ? "" : ", ") + certstore::DescribeSource(source.setting);
        counts.opened = counts.opened || source.opened;
        for (const certstore::ListedEntry& entry : source.entries) {
            if (!entry.cert->HasPrivateKey() || !entry.offered_by.empty()) continue;
            ++counts.certificates;
            if (entry.cert->VerifyTimeValidityNow() == 0) ++counts.valid_now;
        }
    }
    return counts;
}

}  // namespace

std::string ExplainSigningFailure() {
    const component::Guid clsid = settings::ComponentClassId();
    if (component::FindComponentRegistration(clsid).empty()) {
        std::string folders;
        for (const std::filesystem::path& folder : component::ComponentRegistrationFolders()) {
            folders += (folders.empty() ? "" : ", ") + folder.string();
        }
        return "the signing component is not registered: none of the folders " + folders + " holds " +
               component::ComponentRegistrationName(clsid) +
               ". Install it, or set QUILLSTROKE_COMPONENTS to the folder that holds its registration file.";
    }
    const StoreCounts counts = CountStore();
    const std::string store = "(" + counts.sources + ")";
    if (!counts.opened) {
        return "the certificate store " + store + " cannot be opened (does it exist?): " + kCreateHint +
               ", or set QUILLSTROKE_STORE, QUILLSTROKE_NSSDB or QUILLSTROKE_PKCS11 to where your certificates are; "
               "`quillstroke-store list` shows what each source holds.";
    }
    if (counts.certificates == 0) {
        return "there is no certificate with its private key in the store " + store + ": " + kCreateHint + ".";
    }
    if (counts.valid_now == 0) {
        return "none of the " + std::to_string(counts.certificates) + " certificates in the store " + store +
               " is valid now: " + kCreateHint + ".";
    }
    return "the choice of certificate may have been cancelled, or the certificate named by QUILLSTROKE_SIGNER_CERT "
           "is not in the store " + store +
           ". The broker's messages above say more; QUILLSTROKE_TRACE=stderr shows each of its steps.";
}

}  // namespace signtool
