/*
 * Works out why a signing got no certificate by checking, in this process, the component
 * registration and then the certificate store. ExplainSigningFailure runs these checks in a fixed
 * order and returns at the first one that fails, so each message can rely on the earlier checks
 * having passed. The store checks rest on one tally, taken in a single pass by CountStore.
 * FindStoredCertificate makes its own pass over the store to describe one certificate by
 * thumbprint. Nothing is kept between calls, so each call reports the store as it is at that
 * moment.
 */
#include "tools/sign/diagnosis.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/environment.h"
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
    std::string sources;                   // the sources that are on, for people
    std::vector<std::string> passed_over;  // "ENTRY: why", entries the broker does not use
    int certificates = 0;
    int valid_now = 0;
    bool holds_named = false;              // the certificate QUILLSTROKE_SIGNER_CERT names is there
    std::string not_valid_now;             // "\n  “NAME” (THUMBPRINT): expired DATE" for each one not valid now
};

// Counts what the broker's store offers: certificates with their key, each
// once, and the entries it passes over with their reasons.
StoreCounts CountStore(const char* named) {
    // The callback below adds to this object by reference while the sources are being listed, so
    // it has to exist before the call.
    StoreCounts counts;
    const std::vector<certstore::ListedSource> sources = certstore::ListStoreSources(
        certstore::StoreSourceSettings(), [&counts](const std::string& entry, const std::string& reason) {
            counts.passed_over.push_back(entry + ": " + reason);
        });
    for (const certstore::ListedSource& source : sources) {
        // A source that is switched off adds neither its name nor its entries, and cannot make the
        // store count as opened.
        if (!source.setting.on) continue;
        counts.sources += (counts.sources.empty() ? "" : ", ") + certstore::DescribeSource(source.setting);
        // One source that opens is enough; `opened` stays false only when none of those switched
        // on could be opened.
        counts.opened = counts.opened || source.opened;
        for (const certstore::ListedEntry& entry : source.entries) {
            // An entry without its private key cannot sign, and one with `offered_by` filled in is
            // left out so that a certificate is not counted twice.
            if (!entry.cert->HasPrivateKey() || !entry.offered_by.empty()) continue;
            ++counts.certificates;
            const std::optional<certstore::Sha1Digest> hash = entry.cert->Sha1Hash();
            // Zero means valid now, a negative value not yet valid and a positive one expired; the
            // sign picks the wording and the date shown below.
            if (const int validity = entry.cert->VerifyTimeValidityNow(); validity == 0) {
                ++counts.valid_now;
            } else {
                const certstore::CertificateSummary summary = entry.cert->Describe();
                // The subject stands in when there is no common name, and "?" when no hash could
                // be had, so each certificate that is not valid now still gets its line.
                counts.not_valid_now += "\n  “" + (summary.common_name.empty() ? summary.subject : summary.common_name) +
                                        "” (" + (hash ? certstore::ThumbprintText(*hash) : std::string("?")) + "): " +
                                        (validity < 0 ? "valid from " + summary.not_before
                                                      : "expired " + summary.not_after);
            }
            // Compared whatever the validity, so a named certificate that has expired still counts
            // as held and is not reported as missing from the store. The text must equal the form
            // ThumbprintText gives.
            if (named != nullptr && hash && certstore::ThumbprintText(*hash) == named) counts.holds_named = true;
        }
    }
    return counts;
}

// Gives "1 certificate", but "0 certificates" and "3 certificates".
std::string Certificates(int count) {
    return std::to_string(count) + (count == 1 ? " certificate" : " certificates");
}

// Where the broker's own reasons are, as far as this program knows.
std::string WhereTheReasonsAre() {
    if (const char* trace = base::EnvironmentSetting("QUILLSTROKE_TRACE")) {
        return std::string("The broker's trace (QUILLSTROKE_TRACE=") + trace + ") says why.";
    }
    return "Sign again with --trace to see each step of the broker.";
}

}  // namespace

// The order of the checks matters: registration, a store that opens, a certificate with its key,
// the named certificate, then validity. Moving one up could blame a later cause for an earlier
// one, such as a missing named certificate when the store did not open at all.
std::string ExplainSigningFailure() {
    const component::Guid clsid = settings::ComponentClassId();
    if (component::FindComponentRegistration(clsid).empty()) {
        std::string folders;
        for (const std::filesystem::path& folder : component::ComponentRegistrationFolders()) {
            folders += (folders.empty() ? "" : ", ") + folder.string();
        }
        return "The signing component is not registered: none of the folders " + folders + " holds " +
               component::ComponentRegistrationName(clsid) +
               ". Install Quillstroke again, or set QUILLSTROKE_COMPONENTS to the folder that holds its registration "
               "file.";
    }
    const char* named = base::EnvironmentSetting("QUILLSTROKE_SIGNER_CERT");
    const StoreCounts counts = CountStore(named);
    const std::string store = "(" + counts.sources + ")";
    std::string passed_over;
    for (const std::string& entry : counts.passed_over) passed_over += "\n  Passed over: " + entry;
    if (!counts.opened) {
        return "The certificate store " + store + " cannot be opened: " + kCreateHint +
               ", or set QUILLSTROKE_STORE, QUILLSTROKE_NSSDB or QUILLSTROKE_PKCS11 to where your certificates are; "
               "`quillstroke-store list` shows what each source holds.";
    }
    // The passed-over entries are added to this message because one of them may be the certificate
    // the user expected to find.
    if (counts.certificates == 0) {
        return "There is no certificate with its private key in the store " + store + ": " + kCreateHint + "." +
               passed_over;
    }
    if (named != nullptr && !counts.holds_named) {
        return std::string("The certificate named by QUILLSTROKE_SIGNER_CERT (") + named +
               ") is not in the store " + store + ". `quillstroke-store list` shows the thumbprints there.";
    }
    // At least one certificate was counted by now, so none valid means each has its line in
    // `not_valid_now`. With a count of 1 the text starts "The only certificate in the store"; with
    // 3 it starts "None of the 3 certificates in the store".
    if (counts.valid_now == 0) {
        return (counts.certificates == 1 ? "The only certificate in the store " + store + " is not"
                                         : "None of the " + Certificates(counts.certificates) + " in the store " +
                                               store + " is") +
               " valid now:" + counts.not_valid_now + "\n  Add a current one with `quillstroke-store import FILE`, "
               "then sign with it with --cert THUMBPRINT.";
    }
    return "The store " + store + " holds " + Certificates(counts.valid_now) + " valid now. " + WhereTheReasonsAre();
}

// Unlike CountStore, this does not filter on the source being on, on the private key or on
// `offered_by`; the first entry whose thumbprint text equals the argument is described. Entries
// that are passed over are ignored here, hence the empty callback.
std::optional<StoredCertificate> FindStoredCertificate(const std::string& thumbprint) {
    const std::vector<certstore::ListedSource> sources =
        certstore::ListStoreSources(certstore::StoreSourceSettings(), [](const std::string&, const std::string&) {});
    for (const certstore::ListedSource& source : sources) {
        for (const certstore::ListedEntry& entry : source.entries) {
            const std::optional<certstore::Sha1Digest> hash = entry.cert->Sha1Hash();
            // An entry whose hash cannot be had can never match, so it is skipped.
            if (!hash || certstore::ThumbprintText(*hash) != thumbprint) continue;
            const certstore::CertificateSummary summary = entry.cert->Describe();
            return StoredCertificate{summary.common_name.empty() ? summary.subject : summary.common_name,
                                     summary.origin, summary.not_before, summary.not_after,
                                     entry.cert->VerifyTimeValidityNow()};
        }
    }
    return std::nullopt;
}

}  // namespace signtool
