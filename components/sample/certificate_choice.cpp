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
    if (found == store.certificates.end()) {
        return FailedChoice(CRYPT_E_NOT_FOUND, "The certificate named by QUILLSTROKE_SIGNER_CERT (" + named +
                                                   ") is not in the certificate store (" + store.sources +
                                                   "). Give its SHA-1 thumbprint as 40 upper-case hexadecimal digits.");
    }
    if (!found->summary.has_key) {
        return FailedChoice(NTE_NO_KEY, "The certificate named by QUILLSTROKE_SIGNER_CERT (" + named +
                                            ") has no usable private key in the certificate store (" +
                                            found->summary.origin + "). Store it together with its own private key.");
    }
    return ChosenCertificate(*found);
}

CertificateChoice NoUsableCertificate(const StoreListing& store) {
    const std::size_t count = store.certificates.size();
    const std::string keyless =
        count == 0 ? std::string()
                   : " (it holds " + std::to_string(count) + (count == 1 ? " certificate" : " certificates") +
                         " without a usable private key)";
    // The entries passed over say what to mend first.
    std::string passed_over;
    for (const std::string& entry : store.passed_over) passed_over += (passed_over.empty() ? "" : "; ") + entry;
    if (!passed_over.empty()) passed_over = ". Passed over: " + passed_over;
    return FailedChoice(CRYPT_E_NOT_FOUND, "The certificate store (" + store.sources +
                                               ") holds no certificate with its private key" + keyless + passed_over +
                                               ". Add a .pem file with your certificate and its private key, or a "
                                               "password-less .p12 or .pfx file (readable only by you), to the "
                                               "folder; or import it into the NSS database; or insert your token.");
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

CertificateChoice ChooseCertificate(const StoreListing& store) {
    if (!store.opened) {
        // The broker's own box for a store that cannot be opened starts
        // with the same line: one situation, one wording.
        return FailedChoice(component::HRESULT_FROM_WIN32(component::ERROR_FILE_NOT_FOUND),
                            "The Certificate MY store could not be opened.\nNone of its sources can be read: " +
                                store.open_error +
                                ".\nCreate the folder, or set QUILLSTROKE_STORE, QUILLSTROKE_NSSDB or "
                                "QUILLSTROKE_PKCS11 to where your certificates are.");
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
    if (zenity) return AskUser(*zenity, usable);
    for (const auto& certificate : usable) {
        if (certificate.valid_now) return ChosenCertificate(certificate);
    }
    return FailedChoice(CERT_E_EXPIRED, "No certificate in the certificate store (" + store.sources +
                                            ") is valid now. Add a current certificate, or name one with "
                                            "QUILLSTROKE_SIGNER_CERT.");
}

}  // namespace sample
