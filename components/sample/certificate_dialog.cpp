#include "components/sample/certificate_dialog.h"

#include <algorithm>

#include "base/notifier.h"
#include "desktop/dialog_text.h"
#include "desktop/helper_programs.h"
#include "os/spawn.h"

namespace sample {
namespace {

using desktop::DialogCell;
using desktop::DialogValue;

// How often the list comes back after a pick that cannot sign, before the
// choice ends without a certificate (a dialog program that answers without
// asking anyone must not keep the broker busy for ever).
constexpr int kMaxRounds = 20;

constexpr char kTitle[] = "Quillstroke";

// How wide a cell may be, in columns of text (desktop::DialogCell; a longer
// value is cut, with "…"): with both names at their widest, the thumbprint,
// state and source columns stay within the list's 1200 pixels.
constexpr std::size_t kMaxNameWidth = 28;
constexpr std::size_t kMaxOriginWidth = 64;
constexpr std::size_t kMaxDateWidth = 32;

// After the state of each row whose names show the same as another's; the
// text above the list then says what to do.
constexpr char kLookAlikeMark[] = " — look-alike";
constexpr char kLookAlikeAdvice[] = "Two certificates look alike: compare the thumbprints.";

// Columns: the radio button, the full thumbprint (hidden, printed), then what
// the user sees: first what tells certificates apart, the validity period
// (long, and summed up by the state) last.
constexpr const char* kColumns[] = {"",      "SHA-1", "Issued to",  "Issued by",  "Thumbprint",
                                    "State", "From",  "Valid from", "Valid until"};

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
    const std::string name = "The certificate “" + DialogCell(IssuedTo(certificate), kMaxNameWidth) +
                             "” (" + ShortThumbprint(certificate.thumbprint) + ")";
    const std::string when = certificate.not_yet_valid
                                 ? " is not valid yet: its period begins " + certificate.summary.not_before
                                 : " has expired: its period ended " + certificate.summary.not_after;
    return name + when + ", so it cannot sign.\nChoose a certificate that is valid now, or Cancel to sign nothing.";
}

void Tell(const std::string& text) { base::Notify(text, kTitle, base::kNoticeIconWarning); }

// The names of each certificate as the list shows them, and whether another
// certificate's show the same.
struct ShownNames {
    std::string issued_to;
    std::string issued_by;
    bool looks_alike = false;
};

std::vector<ShownNames> NamesAsShown(const std::vector<OfferedCertificate>& certificates) {
    std::vector<ShownNames> shown;
    shown.reserve(certificates.size());
    for (const OfferedCertificate& certificate : certificates) {
        shown.push_back({DialogCell(IssuedTo(certificate), kMaxNameWidth),
                         DialogCell(IssuedBy(certificate), kMaxNameWidth)});
    }
    for (ShownNames& one : shown) {
        one.looks_alike = std::count_if(shown.begin(), shown.end(), [&](const ShownNames& other) {
                              return other.issued_to == one.issued_to && other.issued_by == one.issued_by;
                          }) > 1;
    }
    return shown;
}

}  // namespace

std::vector<std::string> CertificateListArguments(const std::vector<OfferedCertificate>& certificates) {
    const std::vector<ShownNames> shown = NamesAsShown(certificates);
    std::string text = "--text=Choose the certificate to sign with.";
    if (std::any_of(shown.begin(), shown.end(), [](const ShownNames& names) { return names.looks_alike; })) {
        text += std::string(" ") + kLookAlikeAdvice;  // on the same line: the rows stay where they are
    }
    std::vector<std::string> arguments = {
        "--list", "--radiolist", std::string("--title=") + kTitle, text, "--width=1200", "--height=400",
    };
    for (const char* column : kColumns) arguments.push_back(std::string("--column=") + column);
    arguments.insert(arguments.end(), {"--hide-column=2", "--print-column=2"});
    return arguments;
}

std::string CertificateListRows(const std::vector<OfferedCertificate>& certificates) {
    const std::vector<ShownNames> shown = NamesAsShown(certificates);
    const auto first_valid = static_cast<std::size_t>(
        std::find_if(certificates.begin(), certificates.end(),
                     [](const OfferedCertificate& certificate) { return certificate.valid_now; }) -
        certificates.begin());
    std::string rows;
    for (std::size_t row = 0; row < certificates.size(); ++row) {
        const OfferedCertificate& certificate = certificates[row];
        const certstore::CertificateSummary& summary = certificate.summary;
        const std::string state = State(certificate) + (shown[row].looks_alike ? kLookAlikeMark : "");
        for (const std::string& value :
             {std::string(row == first_valid ? "TRUE" : "FALSE"), certificate.thumbprint, shown[row].issued_to,
              shown[row].issued_by, ShortThumbprint(certificate.thumbprint), state,
              DialogCell(summary.origin, kMaxOriginWidth), DialogCell(summary.not_before, kMaxDateWidth),
              DialogCell(summary.not_after, kMaxDateWidth)}) {
            rows += DialogValue(value) + "\n";
        }
    }
    return rows;
}

CertificateChoice AskUser(const std::string& zenity, const std::vector<OfferedCertificate>& certificates) {
    std::vector<std::string> argv = {zenity};
    const std::vector<std::string> arguments = CertificateListArguments(certificates);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string rows = CertificateListRows(certificates);
    for (int round = 0; round < kMaxRounds; ++round) {
        const base::Result<os::ProgramResult> result = os::RunProgram(argv, desktop::HelperProgramOptions(), rows);
        if (!result) {
            return FailedChoice(component::E_FAIL,
                                "The certificate list could not be shown: " + result.error().text + ".");
        }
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
