#include "tools/sign/signing_plan.h"

#include "base/environment.h"
#include "certstore/signature_form.h"
#include "tools/sign/timestamp/timestamp_request.h"

namespace signtool {
namespace {

// The setting that names the default time-stamp authority.
constexpr char kTimestampSetting[] = "QUILLSTROKE_TIMESTAMP_URL";
using certstore::kSignatureFormSetting;

// The time-stamp authority: --timestamp, else the default setting, unless
// --no-timestamp. A setting that names no http or https URL is refused
// rather than passed over: the person asked for time-stamps.
base::Result<std::string> TimestampUrl(const Options& options) {
    if (options.no_timestamp) return std::string();
    if (!options.timestamp_url.empty()) return options.timestamp_url;
    const char* setting = base::EnvironmentSetting(kTimestampSetting);
    if (setting == nullptr || *setting == '\0') return std::string();
    if (!IsTimestampUrl(setting)) {
        return base::Fail(std::string(kTimestampSetting) + " is \"" + UrlForPeople(setting) +
                          "\", which is not the http:// or https:// URL of a time-stamp authority. Correct it, "
                          "or sign with --no-timestamp.");
    }
    return std::string(setting);
}

// The form the broker makes for a PDF signed with `profile`. PAdES always
// takes cades-sha256, whatever the environment says. The legacy profile
// takes what the viewer's plug-in gets, pkcs7-sha1, unless the setting
// chooses the same PKCS #7 structure with SHA-256 (which adbe.pkcs7.detached
// carries as well); a setting that names no form, or the CAdES form, is
// refused rather than overridden.
base::Result<certstore::SignatureForm> PdfBrokerForm(PdfProfile profile) {
    if (profile == PdfProfile::kPades) return certstore::SignatureForm::kCadesSha256;
    base::Result<certstore::SignatureForm> form = certstore::SignatureFormSetting();
    if (!form) {
        return base::Fail(form.error().text + ".\n  Correct it, or unset it for the form of --profile legacy, "
                                              "pkcs7-sha1. Nothing was signed.");
    }
    if (*form == certstore::SignatureForm::kCadesSha256) {
        return base::Fail(std::string(kSignatureFormSetting) +
                          " is cades-sha256, a CAdES signature, which --profile legacy (adbe.pkcs7.detached) does "
                          "not carry.\n  Sign with --profile pades, or set pkcs7-sha1 or pkcs7-sha256. Nothing was "
                          "signed.");
    }
    return form;
}

// The form the broker started here makes, settled once before it starts:
// a PDF's profile decides it; otherwise the broker follows the setting, which
// is checked here so that a bad one is said before anything starts.
base::Result<certstore::SignatureForm> BrokerForm(const Options& options) {
    if (options.pdf) return PdfBrokerForm(options.profile);
    base::Result<certstore::SignatureForm> form = certstore::SignatureFormSetting();
    if (!form) {
        return base::Fail(form.error().text + ".\n  Correct it, or unset it for the default form, pkcs7-sha1. "
                                              "Nothing was signed.");
    }
    return form;
}

// What the broker is asked to make, `form`, in words, said before it starts.
std::string FormDescription(const Options& options, certstore::SignatureForm form) {
    const std::string name(certstore::SignatureFormName(form));
    if (!options.pdf) {
        return base::EnvironmentSetting(kSignatureFormSetting) != nullptr
                   ? "the form " + name + " (" + kSignatureFormSetting + ")"
                   : "the broker's default form, " + name;
    }
    if (options.profile == PdfProfile::kPades)
        return "a PAdES baseline signature (ETSI.CAdES.detached, SHA-256; the broker makes " + name + ")";
    if (form == certstore::SignatureForm::kPkcs7Sha256)
        return "the legacy structure with SHA-256 (adbe.pkcs7.detached; the broker makes " + name + ", as " +
               kSignatureFormSetting + " says)";
    return "the legacy form of a viewer's plug-in (adbe.pkcs7.detached, SHA-1; the broker makes " + name + ")";
}

}  // namespace

base::Result<Plan> MakePlan(const Options& options) {
    Plan plan;
    const base::Result<std::string> url = TimestampUrl(options);
    if (!url) return base::FailWith(url.error());
    plan.timestamp_url = *url;
    const base::Result<certstore::SignatureForm> form = BrokerForm(options);
    if (!form) return base::FailWith(form.error());
    // A PDF's profile decides the form of its signature: set for the broker
    // started here, not for this process.
    if (options.pdf) plan.broker_form = std::string(certstore::SignatureFormName(*form));
    plan.description = FormDescription(options, *form) +
                       (plan.timestamp_url.empty() ? "" : ", time-stamped by " + UrlForPeople(plan.timestamp_url));
    return plan;
}

}  // namespace signtool
