#include "components/sample/certificate_choice.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "base/environment.h"
#include "base/text.h"
#include "desktop/helper_programs.h"

namespace sample {
namespace {

using base::Utf8ToUtf16;

CertificateChoice Failure(component::HRESULT hr, const std::string& message) {
    CertificateChoice choice;
    choice.result = hr;
    choice.error = Utf8ToUtf16(message);
    return choice;
}

CertificateChoice Chosen(const OfferedCertificate& certificate) {
    CertificateChoice choice;
    choice.certificate = certificate;
    return choice;
}

CertificateChoice AskUser(const std::string& zenity, const std::vector<OfferedCertificate>& usable) {
    std::vector<std::string> arguments = {
        "--list",          "--title=Quillstroke",       "--text=Choose the certificate to sign with.",
        "--column=Thumbprint", "--column=Issued to",    "--column=Valid until",
        "--column=State",  "--column=From",             "--hide-column=1",
        "--print-column=1", "--width=860",              "--height=360",
    };
    for (const auto& certificate : usable) {
        arguments.push_back(certificate.thumbprint);
        arguments.push_back(certificate.DisplayName());
        arguments.push_back(certificate.summary.not_after);
        arguments.push_back(certificate.valid_now ? "valid" : "not valid now");
        arguments.push_back(certificate.summary.origin);
    }
    std::string error;
    const auto result = desktop::RunProgram(zenity, arguments, error);
    if (!result) return Failure(component::E_FAIL, "The certificate list could not be shown: " + error + ".");
    if (result->exit_status == 1) {
        return Failure(component::HRESULT_FROM_WIN32(component::ERROR_CANCELLED),
                       "The choice of a certificate was cancelled; nothing was signed.");
    }
    if (result->exit_status != 0) {
        return Failure(component::E_FAIL, "The certificate list could not be shown (zenity ended with status " +
                                             std::to_string(result->exit_status) + ").");
    }
    const std::string picked = result->output.substr(0, result->output.find_first_of("|\r\n"));
    if (picked.empty()) {
        return Failure(component::HRESULT_FROM_WIN32(component::ERROR_CANCELLED),
                       "No certificate was chosen; nothing was signed.");
    }
    for (const auto& certificate : usable) {
        if (certificate.thumbprint == picked) return Chosen(certificate);
    }
    return Failure(component::E_FAIL, "The certificate list answered with an unknown certificate.");
}

CertificateChoice ChooseNamed(const StoreListing& store, const std::string& named) {
    const auto found =
        std::find_if(store.certificates.begin(), store.certificates.end(),
                     [&](const OfferedCertificate& certificate) { return certificate.thumbprint == named; });
    if (found == store.certificates.end()) {
        return Failure(CRYPT_E_NOT_FOUND, "The certificate named by QUILLSTROKE_SIGNER_CERT (" + named +
                                              ") is not in the certificate store (" + store.sources +
                                              "). Give its SHA-1 thumbprint as 40 upper-case hexadecimal digits.");
    }
    if (!found->summary.has_key) {
        return Failure(NTE_NO_KEY, "The certificate named by QUILLSTROKE_SIGNER_CERT (" + named +
                                       ") has no usable private key in the certificate store (" +
                                       found->summary.origin + "). Store it together with its own private key.");
    }
    return Chosen(*found);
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
    return Failure(CRYPT_E_NOT_FOUND, "The certificate store (" + store.sources +
                                          ") holds no certificate with its private key" + keyless + passed_over +
                                          ". Add a .pem file with your certificate and its private key, or a "
                                          "password-less .p12 or .pfx file (readable only by you), to the folder; "
                                          "or import it into the NSS database; or insert your token.");
}

}  // namespace

CertificateChoice ChooseCertificate(const StoreListing& store) {
    if (!store.opened) {
        return Failure(component::HRESULT_FROM_WIN32(component::ERROR_FILE_NOT_FOUND),
                       "The certificate store cannot be opened (" + store.open_error +
                           "). Create the folder, or set QUILLSTROKE_STORE, QUILLSTROKE_NSSDB or QUILLSTROKE_PKCS11 "
                           "to where your certificates are.");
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
    if (zenity) return AskUser(*zenity, usable);
    for (const auto& certificate : usable) {
        if (certificate.valid_now) return Chosen(certificate);
    }
    return Failure(CERT_E_EXPIRED, "No certificate in the certificate store (" + store.sources +
                                       ") is valid now. Add a current certificate, or name one with "
                                       "QUILLSTROKE_SIGNER_CERT.");
}

}  // namespace sample
