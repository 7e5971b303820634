#include "tools/sign/diagnosis.h"

#include <filesystem>
#include <memory>

#include "certstore/cert_store.h"
#include "certstore/directory_store.h"
#include "component/component_registry.h"
#include "component/settings.h"

namespace signtool {
namespace {

constexpr const char kCreateHint[] =
    "create a test certificate with `quillstroke-store create-test-cert`, or import yours with "
    "`quillstroke-store import FILE`";

struct StoreCounts {
    bool opened = false;
    int certificates = 0;
    int valid_now = 0;
};

StoreCounts CountStore(const std::string& path) {
    StoreCounts counts;
    // Entries that cannot be used are counted out silently: the broker's
    // trace names them.
    std::unique_ptr<certstore::CertificateStore> store =
        certstore::OpenDirectoryStore(path, [](const std::string&, const std::string&) {});
    if (!store) return counts;
    counts.opened = true;
    while (std::unique_ptr<certstore::StoreCertificate> cert = store->Next()) {
        ++counts.certificates;
        if (cert->VerifyTimeValidityNow() == 0) ++counts.valid_now;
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
    const std::string store = certstore::DefaultStorePath();
    const StoreCounts counts = CountStore(store);
    if (!counts.opened) {
        return "the certificate store " + store + " cannot be opened (does it exist?): " + kCreateHint +
               ", or set QUILLSTROKE_STORE to your store.";
    }
    if (counts.certificates == 0) return "there is no certificate in the store " + store + ": " + kCreateHint + ".";
    if (counts.valid_now == 0) {
        return "none of the " + std::to_string(counts.certificates) + " certificates in the store " + store +
               " is valid now: " + kCreateHint + ".";
    }
    return "the choice of certificate may have been cancelled, or the certificate named by QUILLSTROKE_SIGNER_CERT "
           "is not in the store " + store +
           ". The broker's messages above say more; QUILLSTROKE_TRACE=stderr shows each of its steps.";
}

}  // namespace signtool
