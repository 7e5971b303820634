#include "tools/sign/diagnosis.h"

#include <filesystem>
#include <memory>
#include <system_error>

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
    const std::filesystem::path registration = component::ComponentRegistrationFile(settings::ComponentClassId());
    if (registration.empty()) {
        return "the signing component is not registered: no folder for registration files is known. Set HOME, or "
               "set QUILLSTROKE_COMPONENTS to the folder that holds its registration file.";
    }
    std::error_code ignored;
    if (!std::filesystem::exists(registration, ignored)) {
        return "the signing component is not registered: " + registration.string() +
               " does not exist. Register it there, or set QUILLSTROKE_COMPONENTS to the folder that holds its "
               "registration file (a build tree has one in build/share/quillstroke/components).";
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
