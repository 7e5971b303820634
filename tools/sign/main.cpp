// quillstroke-sign: signs a file through the Quillstroke broker, the way a
// signing plug-in does, and writes the detached signature beside it.
//
// It is also the reference for plug-in authors: main() below is the whole
// conversation with the broker, through quillstroke::BrokerClient.
//   1. Start the broker (`quillstroke-broker --ipc=NAME --proc=<our pid>`).
//   2. Connect to its pipe NAME.
//   3. SignData: the broker runs the signing component, which chooses the
//      certificate, and answers with fourteen fields (quillstroke::SignDataFields).
//   4. SignCert with the document's bytes: the broker answers with a DER
//      PKCS #7 detached signature made with that certificate.
//   5. Close the connection; the broker ends when this process ends.
//
// With --pdf, steps 3 and 4 are those of a PDF viewer's signing plug-in
// (docs/signing-a-pdf.md): after SignData it appends a signature field to
// the document (or fills the empty one --field names) whose /Contents
// placeholder has room for field 14's signature size, sends everything but
// the placeholder (the /ByteRange) with SignCert, and writes the signature
// into the placeholder. The broker is set to the signature form that the
// profile asks for (QUILLSTROKE_SIGNATURE_FORM) before it starts.
//
// With a time-stamp authority (--timestamp, QUILLSTROKE_TIMESTAMP_URL), the
// signature that SignCert returned is time-stamped before it is written:
// the broker never goes on the network, this program does.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <quillstroke/broker_client.h>

#include "base/result.h"
#include "base/text.h"
#include "certstore/signature_form.h"
#include "tools/sign/diagnosis.h"
#include "tools/sign/files.h"
#include "tools/sign/locate_broker.h"
#include "tools/sign/options.h"
#include "base/environment.h"
#include "tools/sign/pdf/pdf_appearance.h"
#include "tools/sign/pdf/pdf_source.h"
#include "tools/sign/pdf/pdf_update.h"
#include "tools/sign/pdf/sign_data_to_pdf.h"
#include "tools/sign/pdf/signature_fields.h"
#include "tools/sign/pdf/signature_slot.h"
#include "tools/sign/report.h"
#include "tools/sign/sizes.h"
#include "tools/sign/timestamp/timestamp_request.h"
#include "tools/sign/timestamp/timestamper.h"

namespace {

constexpr int kSigned = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

int Fail(const std::string& message) {
    std::cerr << "quillstroke-sign: " << message << "\n";
    return kFailed;
}

// The broker's error with its own words (what() carries them), and with
// what this program finds itself only where the broker's words did not
// reach it.
std::string Advice(const quillstroke::BrokerError& error) {
    std::string message = error.what();
    const bool broker_said = !error.broker_messages().empty() || !error.broker_reasons().empty();
    switch (error.kind()) {
        case quillstroke::BrokerErrorKind::kStartFailed:
            message += "\n  Install quillstroke-broker beside quillstroke-sign or on PATH, or name it with --broker PATH.";
            break;
        case quillstroke::BrokerErrorKind::kSigningFailed:
            if (!broker_said) message += "\n  " + signtool::ExplainSigningFailure();
            break;
        default:
            break;
    }
    return message;
}

// Why the chosen certificate cannot sign, with its name and dates when the
// store tells them.
std::string NotValidNow(const std::string& thumbprint) {
    const std::optional<signtool::StoredCertificate> cert = signtool::FindStoredCertificate(thumbprint);
    std::string what = "the chosen certificate " + base::Printable(thumbprint);
    if (!cert) return what + " is expired or not yet valid";
    what = "the chosen certificate “" + base::Printable(cert->name) + "” (" + thumbprint + ", " +
           base::Printable(cert->origin) + ")";
    return what + (cert->validity < 0 ? " is not valid yet: its period begins " + cert->not_before
                                      : " has expired: its period ended " + cert->not_after);
}

// The setting that names the default time-stamp authority.
constexpr char kTimestampSetting[] = "QUILLSTROKE_TIMESTAMP_URL";
using certstore::kSignatureFormSetting;

// What a signing uses beside the options: the time-stamp authority, if any.
struct Plan {
    std::string timestamp_url;
};

// The time-stamp authority: --timestamp, else the default setting, unless
// --no-timestamp. A setting that names no http or https URL is refused
// rather than passed over: the person asked for time-stamps.
base::Result<std::string> TimestampUrl(const signtool::Options& options) {
    if (options.no_timestamp) return std::string();
    if (!options.timestamp_url.empty()) return options.timestamp_url;
    const char* setting = base::EnvironmentSetting(kTimestampSetting);
    if (setting == nullptr || *setting == '\0') return std::string();
    if (!signtool::IsTimestampUrl(setting)) {
        return base::Fail(std::string(kTimestampSetting) + " is \"" + signtool::UrlForPeople(setting) +
                          "\", which is not the http:// or https:// URL of a time-stamp authority. Correct it, "
                          "or sign with --no-timestamp.");
    }
    return std::string(setting);
}

// The broker's signature with a time-stamp added when one is asked for.
template <class Say>
base::Result<std::vector<std::uint8_t>> WithTimestamp(std::vector<std::uint8_t> signature, const Plan& plan,
                                                      const Say& say) {
    if (plan.timestamp_url.empty()) return signature;
    say("Asking the time-stamp authority " + signtool::UrlForPeople(plan.timestamp_url) + "...");
    return signtool::Timestamped(signature, plan.timestamp_url);
}

// The PDF road, once SignData has answered: prepare the signature field,
// sign its byte range, embed the signature, write the signed document.
template <class Say>
int SignPdf(const signtool::Options& options, const Plan& plan, signtool::PdfSource& pdf,
            const std::optional<signtool::SignatureFieldInfo>& field, const quillstroke::SignDataFields& fields,
            quillstroke::BrokerClient& broker, const Say& say) {
    std::optional<std::vector<std::string>> lines;
    if (options.visible) {
        // The box shows the location the signature states.
        quillstroke::SignDataFields shown = fields;
        if (options.location) shown.location = *options.location;
        lines = signtool::AppearanceLines(shown);
    }
    signtool::PdfSignatureChoices choices;
    choices.pades = options.profile == signtool::PdfProfile::kPades;
    choices.location = options.location;
    choices.reason = options.reason.value_or("");
    choices.contact_info = options.contact.value_or("");
    choices.extra_room = plan.timestamp_url.empty() ? 0 : signtool::kTimestampRoom;
    const base::Result<signtool::SignatureDictionary> dictionary = signtool::SignatureDictionaryFor(fields, choices);
    if (!dictionary) return Fail(dictionary.error().text);
    base::Result<signtool::PreparedPdf> prepared = signtool::PrepareSignedUpdate(pdf, *dictionary, lines, field);
    if (!prepared) return Fail(prepared.error().text);
    const std::vector<std::uint8_t> signed_bytes = signtool::BytesToSign(*prepared);
    if (signed_bytes.size() > quillstroke::kMaxSignCertBytes) {
        return Fail("cannot sign " + options.file + ": with its signature field it holds " +
                    signtool::ExactSize(signed_bytes.size()) + ", and the broker signs at most " +
                    signtool::ExactSize(quillstroke::kMaxSignCertBytes) + " at a time");
    }

    say("Signing " + signtool::HumanSize(signed_bytes.size()) + " of " + options.file +
        " (all but the room for a signature of " + std::to_string(prepared->Capacity()) + " bytes)...");
    const std::vector<std::uint8_t> made = broker.SignCert(signed_bytes);
    broker.Close();
    const base::Result<std::vector<std::uint8_t>> signature = WithTimestamp(made, plan, say);
    if (!signature) return Fail(signature.error().text + "\n  Nothing was written.");
    if (signature->size() > prepared->Capacity() && signature->size() > made.size()) {
        return Fail("the signature with its time-stamp is " + std::to_string(signature->size()) +
                    " bytes long, more than the " + std::to_string(prepared->Capacity()) +
                    " bytes of room in the document: the authority's time-stamp is unusually large. Nothing was "
                    "written; sign without --timestamp, or with another authority.");
    }

    if (const base::Result<void> embedded = signtool::EmbedSignature(*prepared, *signature); !embedded) {
        return Fail(embedded.error().text);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(prepared->file.data());
    const base::Result<void> written =
        signtool::WriteSignatureFile(options.output, {bytes, prepared->file.size()}, options.force);
    if (!written) return Fail(written.error().text);
    say("Wrote " + options.output + " (" + signtool::HumanSize(prepared->file.size()) + "; the signature takes " +
        std::to_string(signature->size()) + " of its " + std::to_string(prepared->Capacity()) + " bytes).");
    return kSigned;
}

// --list-fields: the document's signature fields, one a line: page, state,
// name (last, so that names of any length line up).
int ListFields(const signtool::Options& options) {
    base::Result<std::vector<std::uint8_t>> document = signtool::ReadDocument(options.file, quillstroke::kMaxSignCertBytes);
    if (!document) return Fail(document.error().text);
    base::Result<signtool::PdfSource> pdf = signtool::PdfSource::Open(options.file, std::move(*document));
    if (!pdf) return Fail(pdf.error().text);
    const std::vector<signtool::SignatureFieldInfo> fields = signtool::ListSignatureFields(pdf->Document());
    if (fields.empty()) {
        std::cout << options.file << " has no signature fields.\n";
        return kSigned;
    }
    std::cout << "Signature fields of " << options.file << ":\n";
    for (const signtool::SignatureFieldInfo& field : fields) {
        std::string page = field.page > 0 ? "page " + std::to_string(field.page) : "no page";
        page.resize(std::max<std::size_t>(page.size(), 9), ' ');
        std::cout << "  " << page << (field.is_signed ? "signed  " : "empty   ") << base::Printable(field.name)
                  << "\n";
    }
    return kSigned;
}

// The form the broker makes for a PDF signed with `profile`. PAdES always
// takes cades-sha256, whatever the environment says. The legacy profile
// takes what the viewer's plug-in gets, pkcs7-sha1, unless the setting
// chooses the same PKCS #7 structure with SHA-256 (which adbe.pkcs7.detached
// carries as well); a setting that names no form, or the CAdES form, is
// refused rather than overridden.
base::Result<certstore::SignatureForm> PdfBrokerForm(signtool::PdfProfile profile) {
    if (profile == signtool::PdfProfile::kPades) return certstore::SignatureForm::kCadesSha256;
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
base::Result<certstore::SignatureForm> BrokerForm(const signtool::Options& options) {
    if (options.pdf) return PdfBrokerForm(options.profile);
    base::Result<certstore::SignatureForm> form = certstore::SignatureFormSetting();
    if (!form) {
        return base::Fail(form.error().text + ".\n  Correct it, or unset it for the default form, pkcs7-sha1. "
                                              "Nothing was signed.");
    }
    return form;
}

// What the broker is asked to make, `form`, in words, said before it starts.
std::string FormDescription(const signtool::Options& options, certstore::SignatureForm form) {
    const std::string name(certstore::SignatureFormName(form));
    if (!options.pdf) {
        return base::EnvironmentSetting(kSignatureFormSetting) != nullptr
                   ? "the form " + name + " (" + kSignatureFormSetting + ")"
                   : "the broker's default form, " + name;
    }
    if (options.profile == signtool::PdfProfile::kPades)
        return "a PAdES baseline signature (ETSI.CAdES.detached, SHA-256; the broker makes " + name + ")";
    if (form == certstore::SignatureForm::kPkcs7Sha256)
        return "the legacy structure with SHA-256 (adbe.pkcs7.detached; the broker makes " + name + ", as " +
               kSignatureFormSetting + " says)";
    return "the legacy form of a viewer's plug-in (adbe.pkcs7.detached, SHA-1; the broker makes " + name + ")";
}

int Sign(const signtool::Options& options) {
    const auto say = [&](const std::string& line) {
        if (!options.quiet) std::cout << line << std::endl;
    };
    if (options.list_fields) return ListFields(options);

    // Everything that can be checked before the broker starts is checked first.
    if (const base::Result<void> path = signtool::CheckSignaturePath(options.file, options.output, options.force);
        !path) {
        return Fail(path.error().text);
    }
    base::Result<std::vector<std::uint8_t>> document =
        signtool::ReadDocument(options.file, quillstroke::kMaxSignCertBytes);
    if (!document) return Fail(document.error().text);
    std::optional<signtool::PdfSource> pdf;
    std::optional<signtool::SignatureFieldInfo> field;
    if (options.pdf) {
        base::Result<signtool::PdfSource> opened = signtool::PdfSource::Open(options.file, std::move(*document));
        if (!opened) return Fail(opened.error().text);
        pdf.emplace(std::move(*opened));
        if (!options.field.empty()) {
            base::Result<signtool::SignatureFieldInfo> found =
                signtool::FindEmptySignatureField(pdf->Document(), options.field);
            if (!found) return Fail("cannot sign " + options.file + " in that field: " + found.error().text);
            field = std::move(*found);
        }
    }
    Plan plan;
    const base::Result<std::string> url = TimestampUrl(options);
    if (!url) return Fail(url.error().text);
    plan.timestamp_url = *url;

    quillstroke::BrokerOptions broker_options;
    // The sample component takes the certificate named here, desktop or not.
    if (!options.cert.empty()) broker_options.environment["QUILLSTROKE_SIGNER_CERT"] = options.cert;
    const base::Result<certstore::SignatureForm> form = BrokerForm(options);
    if (!form) return Fail(form.error().text);
    // A PDF's form is set for the broker started here, not for this process.
    if (options.pdf) {
        broker_options.environment[kSignatureFormSetting] = std::string(certstore::SignatureFormName(*form));
    }
    say("Signing as " + FormDescription(options, *form) +
        (plan.timestamp_url.empty() ? "" : ", time-stamped by " + signtool::UrlForPeople(plan.timestamp_url)) + ".");

    broker_options.program = signtool::LocateBroker(options.broker);
    say("Starting the broker (" + broker_options.program + ")...");
    quillstroke::BrokerClient broker = quillstroke::BrokerClient::Launch(broker_options);
    say("Connecting...");
    broker.Connect();

    say("Running the signing operation...");
    const quillstroke::SignDataFields fields = broker.SignData();
    if (!options.quiet) {
        std::cout << "The signing operation chose:\n";
        signtool::PrintSignDataFields(std::cout, fields);
    }
    if (fields.thumbprint.empty()) {
        return Fail("the signing component chose no certificate, so there is nothing to sign with.\n  " +
                    signtool::ExplainSigningFailure());
    }
    if (fields.cert_time_invalid) {
        return Fail(NotValidNow(fields.thumbprint) +
                    ", so a signature made with it would not be accepted.\n"
                    "  Choose another one with --cert THUMBPRINT (`quillstroke-store list` shows them), or create a "
                    "new one with `quillstroke-store create-test-cert`.");
    }

    if (pdf) return SignPdf(options, plan, *pdf, field, fields, broker, say);

    say("Signing " + signtool::HumanSize(document->size()) + " of " + options.file + "...");
    const std::vector<std::uint8_t> made = broker.SignCert(*document);
    broker.Close();
    const base::Result<std::vector<std::uint8_t>> signature = WithTimestamp(made, plan, say);
    if (!signature) return Fail(signature.error().text + "\n  Nothing was written.");

    const base::Result<void> written = signtool::WriteSignatureFile(options.output, *signature, options.force);
    if (!written) return Fail(written.error().text);
    say("Wrote " + options.output + " (" + signtool::HumanSize(signature->size()) + ").");
    return kSigned;
}

}  // namespace

int main(int argc, char** argv) {
    const base::Result<signtool::Options> options = signtool::ParseOptions(argc, argv);
    if (!options) {
        std::cerr << "quillstroke-sign: " << options.error().text << "\nTry 'quillstroke-sign --help'.\n";
        return kUsageError;
    }
    if (options->help) {
        signtool::PrintUsage(std::cout);
        return kSigned;
    }
    if (options->version) {
        std::cout << "quillstroke-sign " << QS_VERSION << "\n";
        return kSigned;
    }
    try {
        return Sign(*options);
    } catch (const quillstroke::BrokerError& failure) {
        return Fail(Advice(failure));
    } catch (const std::exception& failure) {
        return Fail(std::string("unexpected failure: ") + failure.what());
    }
}
