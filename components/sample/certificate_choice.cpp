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
        "--column=State",  "--hide-column=1",           "--print-column=1",
        "--width=720",     "--height=360",
    };
    for (const auto& certificate : usable) {
        arguments.push_back(certificate.thumbprint);
        arguments.push_back(certificate.DisplayName());
        arguments.push_back(certificate.summary.not_after);
        arguments.push_back(certificate.valid_now ? "valid" : "not valid now");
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
                                              ") is not in the certificate store " + store.folder +
                                              ". Give its SHA-1 thumbprint as 40 upper-case hexadecimal digits.");
    }
    if (!found->summary.has_key) {
        return Failure(NTE_NO_KEY, "The certificate named by QUILLSTROKE_SIGNER_CERT (" + named +
                                       ") has no usable private key in the certificate store " + store.folder + " (" +
                                       found->summary.entry + "). Store it together with its own private key.");
    }
    return Chosen(*found);
}

CertificateChoice NoUsableCertificate(const StoreListing& store) {
    const std::string keyless =
        store.certificates.empty()
            ? std::string()
            : " (it holds " + std::to_string(store.certificates.size()) + " without a usable private key)";
    return Failure(CRYPT_E_NOT_FOUND, "The certificate store " + store.folder +
                                          " holds no certificate with its private key" + keyless +
                                          ". Add a .pem file with your certificate and its private key, or a "
                                          "password-less .p12 or .pfx file (readable only by you).");
}

}  // namespace

CertificateChoice ChooseCertificate(const StoreListing& store) {
    if (!store.opened) {
        return Failure(component::HRESULT_FROM_WIN32(component::ERROR_FILE_NOT_FOUND),
                       "The certificate store " + store.folder + " cannot be opened (" + store.open_error +
                           "). Create it, or set QUILLSTROKE_STORE to the folder that holds your certificates.");
    }
    // Only a certificate with its own private key can sign; offering another
    // would end in a signature that cannot be made.
    std::vector<OfferedCertificate> usable;
    std::copy_if(store.certificates.begin(), store.certificates.end(), std::back_inserter(usable),
                 [](const OfferedCertificate& certificate) { return certificate.summary.has_key; });
    const std::optional<std::string> zenity = desktop::FindDialogProgram();
    const char* named = base::EnvironmentSetting("QUILLSTROKE_SIGNER_CERT");
    if (!zenity && named != nullptr) return ChooseNamed(store, named);
    if (usable.empty()) return NoUsableCertificate(store);
    if (zenity) return AskUser(*zenity, usable);
    for (const auto& certificate : usable) {
        if (certificate.valid_now) return Chosen(certificate);
    }
    return Failure(CERT_E_EXPIRED, "No certificate in the certificate store " + store.folder +
                                       " is valid now. Add a current certificate, or name one with "
                                       "QUILLSTROKE_SIGNER_CERT.");
}

}  // namespace sample
