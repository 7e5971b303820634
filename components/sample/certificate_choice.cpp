#include "components/sample/certificate_choice.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "base/environment.h"
#include "base/text.h"
#include "components/sample/certificate_dialog.h"
#include "desktop/helper_programs.h"

namespace sample {
namespace {

CertificateChoice ChooseNamed(const StoreListing& store, const std::string& named) {
    const auto found =
        std::find_if(store.certificates.begin(), store.certificates.end(),
                     [&](const OfferedCertificate& certificate) { return certificate.thumbprint == named; });
    // Set by quillstroke-sign --cert, or by hand.
    const std::string chosen = "The certificate chosen with --cert (QUILLSTROKE_SIGNER_CERT), " + named + ",";
    if (found == store.certificates.end()) {
        return FailedChoice(CRYPT_E_NOT_FOUND, chosen + " is not in the certificate store (" + store.sources +
                                                   "). `quillstroke-store list` shows the thumbprints there.");
    }
    if (!found->summary.has_key) {
        return FailedChoice(NTE_NO_KEY, chosen + " has no usable private key in the certificate store (" +
                                            found->summary.origin + "). Store it together with its own private key.");
    }
    return ChosenCertificate(*found);
}

// The step that adds a certificate, for a person with a certificate file.
constexpr char kImportStep[] =
    "To add your certificate file (.pem, .p12 or .pfx, with its private key), run `quillstroke-store import FILE`.";

// The import step, after a failure that names no step of its own (a token to
// insert, a URI to write otherwise).
std::string ImportStepUnless(const std::string& failure) {
    if (failure.find("insert the token") != std::string::npos || failure.find("; write ") != std::string::npos)
        return {};
    return std::string("\n") + kImportStep;
}

CertificateChoice NoUsableCertificate(const StoreListing& store) {
    const std::size_t count = store.certificates.size();
    const std::string keyless =
        count == 0 ? std::string()
                   : " (it holds " + std::to_string(count) + (count == 1 ? " certificate" : " certificates") +
                         " without a usable private key)";
    // An entry passed over is most often the reason, and its own remedy is
    // the step to take: it comes first.
    if (!store.passed_over.empty()) {
        std::string passed_over;
        for (const std::string& entry : store.passed_over) passed_over += "Passed over: " + entry + ".\n";
        return FailedChoice(CRYPT_E_NOT_FOUND, passed_over + "So the certificate store (" + store.sources +
                                                   ") holds no certificate with its private key" + keyless +
                                                   " that can sign.");
    }
    return FailedChoice(CRYPT_E_NOT_FOUND, std::string(kImportStep) + "\nThe certificate store (" + store.sources +
                                               ") holds no certificate with its private key" + keyless + ".");
}

// The certificates that can sign but not now, each with its period.
std::string NotValidNowList(const std::vector<OfferedCertificate>& usable) {
    std::string list;
    for (const OfferedCertificate& certificate : usable) {
        list += "\n  “" + certificate.DisplayName() + "” (" + certificate.thumbprint + "): " +
                (certificate.not_yet_valid ? "valid from " + certificate.summary.not_before
                                           : "expired " + certificate.summary.not_after);
    }
    return list;
}

}  // namespace

CertificateChoice FailedChoice(component::HRESULT hr, const std::string& message) {
    CertificateChoice choice;
    choice.result = hr;
    choice.error = base::Utf8ToUtf16(message);
    return choice;
}

CertificateChoice ChosenCertificate(const OfferedCertificate& certificate) {
    CertificateChoice choice;
    choice.certificate = certificate;
    return choice;
}

CertificateChoice ChooseCertificate(const StoreListing& store, bool always_choose) {
    if (!store.opened) {
        // The broker's own box for a store that cannot be opened starts
        // with the same line: one situation, one wording.
        return FailedChoice(component::HRESULT_FROM_WIN32(component::ERROR_FILE_NOT_FOUND),
                            "The Certificate MY store could not be opened.\nNo certificate can be read: " +
                                store.open_error + "." + ImportStepUnless(store.open_error));
    }
    // Only a certificate with its own private key can sign; offering another
    // would end in a signature that cannot be made.
    std::vector<OfferedCertificate> usable;
    std::copy_if(store.certificates.begin(), store.certificates.end(), std::back_inserter(usable),
                 [](const OfferedCertificate& certificate) { return certificate.summary.has_key; });
    const std::optional<std::string> zenity = desktop::FindDialogProgram();
    // A certificate named in the setting is taken on a desktop too: a script
    // (quillstroke-sign --cert) has chosen already.
    const char* named = base::EnvironmentSetting("QUILLSTROKE_SIGNER_CERT");
    if (named != nullptr) return ChooseNamed(store, named);
    if (usable.empty()) return NoUsableCertificate(store);
    // The list offers every certificate that can sign; one that is not valid
    // now is shown as such and refused when picked.
    const auto valid = std::count_if(usable.begin(), usable.end(),
                                     [](const OfferedCertificate& certificate) { return certificate.valid_now; });
    if (zenity && (valid != 1 || always_choose)) return AskUser(*zenity, usable);
    for (const auto& certificate : usable) {
        if (certificate.valid_now) return ChosenCertificate(certificate);
    }
    return FailedChoice(CERT_E_EXPIRED, "No certificate is valid now:" + NotValidNowList(usable) +
                                            "\nAdd a current certificate with `quillstroke-store import FILE`; "
                                            "`quillstroke-sign --cert THUMBPRINT` then signs with it.");
}

}  // namespace sample
