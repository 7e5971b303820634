#include "components/sample/certificate_dialog.h"

#include <algorithm>

#include "base/notifier.h"
#include "desktop/dialog_text.h"
#include "desktop/helper_programs.h"

namespace sample {
namespace {

using desktop::DialogValue;

// How often the list comes back after a pick that cannot sign, before the
// choice ends without a certificate (a dialog program that answers without
// asking anyone must not keep the broker busy for ever).
constexpr int kMaxRounds = 20;

constexpr char kTitle[] = "Quillstroke";
// Columns: the radio button, the full thumbprint (hidden, printed), then what
// the user sees.
constexpr const char* kColumns[] = {"", "SHA-1", "Issued to", "Issued by", "Valid from", "Valid until",
                                    "Thumbprint", "State", "From"};

// "Name (Organisation)", or the one of them there is, else `fallback`.
std::string NameWithOrganization(const std::string& name, const std::string& organization,
                                 const std::string& fallback) {
    if (name.empty()) return organization.empty() ? fallback : organization;
    if (organization.empty() || organization == name) return name;
    return name + " (" + organization + ")";
}

std::string IssuedTo(const OfferedCertificate& certificate) {
    const certstore::CertificateSummary& summary = certificate.summary;
    return NameWithOrganization(summary.common_name, summary.organization, summary.subject);
}

std::string IssuedBy(const OfferedCertificate& certificate) {
    const certstore::CertificateSummary& summary = certificate.summary;
    return NameWithOrganization(summary.issuer_common_name, summary.issuer_organization, summary.issuer);
}

// The first eight digits, in two groups: enough to tell certificates apart
// at a glance and to find one in `quillstroke-store list`.
std::string ShortThumbprint(const std::string& thumbprint) {
    return thumbprint.size() < 8 ? thumbprint : thumbprint.substr(0, 4) + " " + thumbprint.substr(4, 4);
}

std::string State(const OfferedCertificate& certificate) {
    if (certificate.valid_now) return "valid";
    return certificate.not_yet_valid ? "not yet valid" : "expired";
}

// Why `certificate` cannot sign, for the dialog that refuses it.
std::string Refusal(const OfferedCertificate& certificate) {
    const std::string name = "The certificate “" + DialogValue(IssuedTo(certificate)) + "” (" +
                             ShortThumbprint(certificate.thumbprint) + ")";
    const std::string when = certificate.not_yet_valid
                                 ? " is not valid yet: its period begins " + certificate.summary.not_before
                                 : " has expired: its period ended " + certificate.summary.not_after;
    return name + when + ", so it cannot sign.\nChoose a certificate that is valid now, or Cancel to sign nothing.";
}

void Tell(const std::string& text) { base::Notify(text, kTitle, base::kNoticeIconWarning); }

}  // namespace

std::vector<std::string> CertificateListArguments() {
    std::vector<std::string> arguments = {
        "--list",  "--radiolist", std::string("--title=") + kTitle, "--text=Choose the certificate to sign with.",
        "--width=1200", "--height=400",
    };
    for (const char* column : kColumns) arguments.push_back(std::string("--column=") + column);
    arguments.insert(arguments.end(), {"--hide-column=2", "--print-column=2"});
    return arguments;
}

std::string CertificateListRows(const std::vector<OfferedCertificate>& certificates) {
    std::string rows;
    const auto first_valid = std::find_if(certificates.begin(), certificates.end(),
                                          [](const OfferedCertificate& certificate) { return certificate.valid_now; });
    for (auto it = certificates.begin(); it != certificates.end(); ++it) {
        const certstore::CertificateSummary& summary = it->summary;
        for (const std::string& value :
             {std::string(it == first_valid ? "TRUE" : "FALSE"), it->thumbprint, IssuedTo(*it), IssuedBy(*it),
              summary.not_before, summary.not_after, ShortThumbprint(it->thumbprint), State(*it), summary.origin}) {
            rows += DialogValue(value) + "\n";
        }
    }
    return rows;
}

CertificateChoice AskUser(const std::string& zenity, const std::vector<OfferedCertificate>& certificates) {
    const std::vector<std::string> arguments = CertificateListArguments();
    const std::string rows = CertificateListRows(certificates);
    for (int round = 0; round < kMaxRounds; ++round) {
        std::string error;
        const auto result = desktop::RunProgram(zenity, arguments, error, rows);
        if (!result) return FailedChoice(component::E_FAIL, "The certificate list could not be shown: " + error + ".");
        if (result->exit_status == 1) {
            return FailedChoice(component::HRESULT_FROM_WIN32(component::ERROR_CANCELLED),
                                "The choice of a certificate was cancelled; nothing was signed.");
        }
        if (result->exit_status != 0) {
            const std::string status = std::to_string(result->exit_status);
            return FailedChoice(component::E_FAIL,
                                "The certificate list could not be shown (zenity ended with status " + status + ").");
        }
        const std::string picked = result->output.substr(0, result->output.find_first_of("|\r\n"));
        if (picked.empty()) {
            Tell("No certificate was selected.\nSelect the certificate to sign with and press OK, or Cancel to sign "
                 "nothing.");
            continue;
        }
        const auto found = std::find_if(certificates.begin(), certificates.end(),
                                        [&](const OfferedCertificate& certificate) {
                                            return certificate.thumbprint == picked;
                                        });
        if (found == certificates.end()) {
            return FailedChoice(component::E_FAIL, "The certificate list answered with an unknown certificate.");
        }
        if (!found->valid_now) {
            Tell(Refusal(*found));
            continue;
        }
        return ChosenCertificate(*found);
    }
    return FailedChoice(component::HRESULT_FROM_WIN32(component::ERROR_CANCELLED),
                        "No certificate that can sign was chosen; nothing was signed.");
}

}  // namespace sample
