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
// the document whose /Contents placeholder has room for field 14's
// signature size, sends everything but the placeholder (the /ByteRange)
// with SignCert, and writes the signature into the placeholder.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <quillstroke/broker_client.h>

#include "base/result.h"
#include "tools/sign/diagnosis.h"
#include "tools/sign/files.h"
#include "tools/sign/locate_broker.h"
#include "tools/sign/options.h"
#include "tools/sign/pdf/pdf_appearance.h"
#include "tools/sign/pdf/pdf_source.h"
#include "tools/sign/pdf/pdf_update.h"
#include "tools/sign/pdf/sign_data_to_pdf.h"
#include "tools/sign/pdf/signature_slot.h"
#include "tools/sign/report.h"
#include "tools/sign/sizes.h"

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
    std::string what = "the chosen certificate " + signtool::Printable(thumbprint);
    if (!cert) return what + " is expired or not yet valid";
    what = "the chosen certificate “" + signtool::Printable(cert->name) + "” (" + thumbprint + ", " +
           signtool::Printable(cert->origin) + ")";
    return what + (cert->validity < 0 ? " is not valid yet: its period begins " + cert->not_before
                                      : " has expired: its period ended " + cert->not_after);
}

// The PDF road, once SignData has answered: prepare the signature field,
// sign its byte range, embed the signature, write the signed document.
template <class Say>
int SignPdf(const signtool::Options& options, signtool::PdfSource& pdf, const quillstroke::SignDataFields& fields,
            quillstroke::BrokerClient& broker, const Say& say) {
    std::optional<signtool::SignatureAppearance> look;
    if (options.visible) look = signtool::DrawAppearance(signtool::AppearanceLines(fields));
    const base::Result<signtool::SignatureDictionary> dictionary = signtool::SignatureDictionaryFor(fields);
    if (!dictionary) return Fail(dictionary.error().text);
    base::Result<signtool::PreparedPdf> prepared = signtool::PrepareSignedUpdate(pdf, *dictionary, look);
    if (!prepared) return Fail(prepared.error().text);
    const std::vector<std::uint8_t> signed_bytes = signtool::BytesToSign(*prepared);
    if (signed_bytes.size() > quillstroke::kMaxSignCertBytes) {
        return Fail("cannot sign " + options.file + ": with its signature field it holds " +
                    signtool::ExactSize(signed_bytes.size()) + ", and the broker signs at most " +
                    signtool::ExactSize(quillstroke::kMaxSignCertBytes) + " at a time");
    }

    say("Signing " + signtool::HumanSize(signed_bytes.size()) + " of " + options.file +
        " (all but the room for a signature of " + std::to_string(prepared->Capacity()) + " bytes)...");
    const std::vector<std::uint8_t> signature = broker.SignCert(signed_bytes);
    broker.Close();

    if (const base::Result<void> embedded = signtool::EmbedSignature(*prepared, signature); !embedded) {
        return Fail(embedded.error().text);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(prepared->file.data());
    const base::Result<void> written =
        signtool::WriteSignatureFile(options.output, {bytes, prepared->file.size()}, options.force);
    if (!written) return Fail(written.error().text);
    say("Wrote " + options.output + " (" + signtool::HumanSize(prepared->file.size()) + "; the signature takes " +
        std::to_string(signature.size()) + " of its " + std::to_string(prepared->Capacity()) + " bytes).");
    return kSigned;
}

int Sign(const signtool::Options& options) {
    const auto say = [&](const std::string& line) {
        if (!options.quiet) std::cout << line << std::endl;
    };

    // Everything that can be checked before the broker starts is checked first.
    if (const base::Result<void> path = signtool::CheckSignaturePath(options.file, options.output, options.force);
        !path) {
        return Fail(path.error().text);
    }
    base::Result<std::vector<std::uint8_t>> document =
        signtool::ReadDocument(options.file, quillstroke::kMaxSignCertBytes);
    if (!document) return Fail(document.error().text);
    std::optional<signtool::PdfSource> pdf;
    if (options.pdf) {
        base::Result<signtool::PdfSource> opened = signtool::PdfSource::Open(options.file, std::move(*document));
        if (!opened) return Fail(opened.error().text);
        pdf.emplace(std::move(*opened));
    }

    quillstroke::BrokerOptions broker_options;
    broker_options.program = signtool::LocateBroker(options.broker);
    // The sample component takes the certificate named here, desktop or not.
    if (!options.cert.empty()) broker_options.environment["QUILLSTROKE_SIGNER_CERT"] = options.cert;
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

    if (pdf) return SignPdf(options, *pdf, fields, broker, say);

    say("Signing " + signtool::HumanSize(document->size()) + " of " + options.file + "...");
    const std::vector<std::uint8_t> signature = broker.SignCert(*document);
    broker.Close();

    const base::Result<void> written = signtool::WriteSignatureFile(options.output, signature, options.force);
    if (!written) return Fail(written.error().text);
    say("Wrote " + options.output + " (" + signtool::HumanSize(signature.size()) + ").");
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
