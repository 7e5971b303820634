#include "tools/sign/sign_document.h"

#include <utility>

#include "tools/sign/diagnosis.h"
#include "tools/sign/files.h"
#include "tools/sign/pdf/pdf_appearance.h"
#include "tools/sign/pdf/pdf_update.h"
#include "tools/sign/pdf/sign_data_to_pdf.h"
#include "tools/sign/pdf/signature_slot.h"
#include "tools/sign/sizes.h"

namespace signtool {
namespace {

using Failed = tl::unexpected<DocumentFailure>;

Failed OfDocument(std::string text) { return tl::unexpected(DocumentFailure{std::move(text), false}); }

// A broker request that failed: the document can be blamed only when the
// request itself was too large; anything else (the PIN, the token, the
// certificate, the broker gone) would fail for every later document too.
Failed FromBroker(const quillstroke::BrokerError& error) {
    return tl::unexpected(DocumentFailure{Advice(error), error.kind() != quillstroke::BrokerErrorKind::kRequestTooLarge});
}

}  // namespace

std::string Advice(const quillstroke::BrokerError& error) {
    std::string message = error.what();
    const bool broker_said = !error.broker_messages().empty() || !error.broker_reasons().empty();
    switch (error.kind()) {
        case quillstroke::BrokerErrorKind::kStartFailed:
            message += "\n  Install quillstroke-broker beside quillstroke-sign or on PATH, or name it with --broker PATH.";
            break;
        case quillstroke::BrokerErrorKind::kSigningFailed:
            if (!broker_said) message += "\n  " + ExplainSigningFailure();
            break;
        default:
            break;
    }
    return message;
}

base::Result<LoadedDocument> LoadDocument(const Options& options, const std::string& path) {
    LoadedDocument document;
    document.path = path;
    document.output = OutputFor(options, path);
    base::Result<std::vector<std::uint8_t>> bytes = ReadDocument(path, quillstroke::kMaxSignCertBytes);
    if (!bytes) return base::FailWith(bytes.error());
    if (!options.pdf) {
        document.bytes = std::move(*bytes);
        return document;
    }
    base::Result<PdfSource> opened = PdfSource::Open(path, std::move(*bytes));
    if (!opened) return base::FailWith(opened.error());
    document.pdf.emplace(std::move(*opened));
    return document;
}

base::Result<SignedDocument, DocumentFailure> SignDocument(const Options& options, LoadedDocument& document,
                                                           const quillstroke::SignDataFields& fields,
                                                           quillstroke::BrokerClient& broker,
                                                           const std::function<void(const std::string&)>& say) {
    if (!document.pdf) {
        say("Signing " + HumanSize(document.bytes.size()) + " of " + document.path + "...");
        std::vector<std::uint8_t> signature;
        try {
            signature = broker.SignCert(document.bytes);
        } catch (const quillstroke::BrokerError& error) {
            return FromBroker(error);
        }
        const base::Result<void> written = WriteSignatureFile(document.output, signature, options.force);
        if (!written) return OfDocument(written.error().text);
        say("Wrote " + document.output + " (" + HumanSize(signature.size()) + ").");
        return SignedDocument{signature.size(), signature.size(), 0};
    }

    // The PDF road: prepare the signature field, sign its byte range, embed
    // the signature, write the signed document.
    std::optional<SignatureAppearance> look;
    if (options.visible) look = DrawAppearance(AppearanceLines(fields));
    const base::Result<SignatureDictionary> dictionary = SignatureDictionaryFor(fields);
    // The reply announced no room: the same for every document.
    if (!dictionary) return tl::unexpected(DocumentFailure{dictionary.error().text, true});
    base::Result<PreparedPdf> prepared = PrepareSignedUpdate(*document.pdf, *dictionary, look);
    if (!prepared) return OfDocument(prepared.error().text);
    const std::vector<std::uint8_t> signed_bytes = BytesToSign(*prepared);
    if (signed_bytes.size() > quillstroke::kMaxSignCertBytes) {
        return OfDocument("cannot sign " + document.path + ": with its signature field it holds " +
                          ExactSize(signed_bytes.size()) + ", and the broker signs at most " +
                          ExactSize(quillstroke::kMaxSignCertBytes) + " at a time");
    }
    say("Signing " + HumanSize(signed_bytes.size()) + " of " + document.path +
        " (all but the room for a signature of " + std::to_string(prepared->Capacity()) + " bytes)...");
    std::vector<std::uint8_t> signature;
    try {
        signature = broker.SignCert(signed_bytes);
    } catch (const quillstroke::BrokerError& error) {
        return FromBroker(error);
    }
    // A signature longer than the room that SignData announced: the broker
    // announces the same room for every document.
    if (const base::Result<void> embedded = EmbedSignature(*prepared, signature); !embedded) {
        return tl::unexpected(DocumentFailure{embedded.error().text, true});
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(prepared->file.data());
    const base::Result<void> written = WriteSignatureFile(document.output, {bytes, prepared->file.size()}, options.force);
    if (!written) return OfDocument(written.error().text);
    say("Wrote " + document.output + " (" + HumanSize(prepared->file.size()) + "; the signature takes " +
        std::to_string(signature.size()) + " of its " + std::to_string(prepared->Capacity()) + " bytes).");
    return SignedDocument{prepared->file.size(), signature.size(), prepared->Capacity()};
}

}  // namespace signtool
