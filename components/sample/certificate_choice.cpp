#include "components/sample/certificate_choice.h"

#include <cstdlib>

#include "components/sample/program_runner.h"
#include "platform/text.h"

namespace sample {
namespace {

using platform::Utf8ToUtf16;

bool GraphicalSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

CertificateChoice Failure(platform::HRESULT hr, const std::string& message) {
    CertificateChoice choice;
    choice.result = hr;
    choice.error = Utf8ToUtf16(message);
    return choice;
}

CertificateChoice Chosen(const StoreCertificate& certificate) {
    CertificateChoice choice;
    choice.certificate = certificate;
    return choice;
}

std::string DisplayName(const StoreCertificate& certificate) {
    return certificate.common_name.empty() ? certificate.subject : certificate.common_name;
}

CertificateChoice AskUser(const std::string& zenity, const StoreListing& store) {
    std::vector<std::string> arguments = {
        "--list",          "--title=Quillstroke",       "--text=Choose the certificate to sign with.",
        "--column=Thumbprint", "--column=Issued to",    "--column=Valid until",
        "--column=State",  "--hide-column=1",           "--print-column=1",
        "--width=720",     "--height=360",
    };
    for (const auto& certificate : store.certificates) {
        arguments.push_back(certificate.thumbprint);
        arguments.push_back(DisplayName(certificate));
        arguments.push_back(certificate.not_after);
        arguments.push_back(certificate.valid_now ? "valid" : "not valid now");
    }
    std::string error;
    const auto result = RunProgram(zenity, arguments, &error);
    if (!result) return Failure(platform::E_FAIL, "The certificate list could not be shown: " + error + ".");
    if (result->exit_status == 1) {
        return Failure(platform::HRESULT_FROM_WIN32(platform::ERROR_CANCELLED),
                       "The choice of a certificate was cancelled; nothing was signed.");
    }
    if (result->exit_status != 0) {
        return Failure(platform::E_FAIL, "The certificate list could not be shown (zenity ended with status " +
                                             std::to_string(result->exit_status) + ").");
    }
    const std::string picked = result->output.substr(0, result->output.find_first_of("|\r\n"));
    if (picked.empty()) {
        return Failure(platform::HRESULT_FROM_WIN32(platform::ERROR_CANCELLED),
                       "No certificate was chosen; nothing was signed.");
    }
    for (const auto& certificate : store.certificates) {
        if (certificate.thumbprint == picked) return Chosen(certificate);
    }
    return Failure(platform::E_FAIL, "The certificate list answered with an unknown certificate.");
}

}  // namespace

CertificateChoice ChooseCertificate(const StoreListing& store) {
    const std::string folder = store.folder.string();
    if (!store.opened) {
        return Failure(platform::HRESULT_FROM_WIN32(platform::ERROR_FILE_NOT_FOUND),
                       "The certificate store " + folder + " cannot be opened (" + store.open_error +
                           "). Create it, or set QUILLSTROKE_STORE to the folder that holds your certificates.");
    }
    if (store.certificates.empty()) {
        return Failure(CRYPT_E_NOT_FOUND, "The certificate store " + folder +
                                              " holds no certificate. Add a PEM or PKCS #12 file with your "
                                              "certificate and its private key (readable only by you).");
    }
    if (GraphicalSession()) {
        if (const auto zenity = FindOnPath("zenity")) return AskUser(*zenity, store);
    }
    if (const char* named = std::getenv("QUILLSTROKE_SIGNER_CERT"); named != nullptr && *named != '\0') {
        for (const auto& certificate : store.certificates) {
            if (certificate.thumbprint == named) return Chosen(certificate);
        }
        return Failure(CRYPT_E_NOT_FOUND, "The certificate named by QUILLSTROKE_SIGNER_CERT (" + std::string(named) +
                                              ") is not in the certificate store " + folder +
                                              ". Give its SHA-1 thumbprint as 40 upper-case hexadecimal digits.");
    }
    for (const auto& certificate : store.certificates) {
        if (certificate.valid_now) return Chosen(certificate);
    }
    return Failure(CERT_E_EXPIRED, "No certificate in the certificate store " + folder +
                                       " is valid now. Add a current certificate, or name one with "
                                       "QUILLSTROKE_SIGNER_CERT.");
}

}  // namespace sample
