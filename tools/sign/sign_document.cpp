#include "tools/sign/sign_document.h"

#include <utility>

#include "tools/sign/diagnosis.h"
#include "tools/sign/files.h"
#include "tools/sign/pdf/pdf_appearance.h"
#include "tools/sign/pdf/pdf_update.h"
#include "tools/sign/pdf/sign_data_to_pdf.h"
#include "tools/sign/pdf/signature_slot.h"
#include "tools/sign/sizes.h"
#include "tools/sign/timestamp/timestamp_request.h"
#include "tools/sign/timestamp/timestamper.h"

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

// The broker's signature with a time-stamp added when the plan asks for one.
// An authority that gives no answer stops the run: every later document
// would wait for it and fail the same way. An answer of no use for this
// signature fails this document alone.
base::Result<std::vector<std::uint8_t>, DocumentFailure> WithTimestamp(std::vector<std::uint8_t> signature,
                                                                       const Plan& plan,
                                                                       const std::function<void(const std::string&)>& say) {
    if (plan.timestamp_url.empty()) return signature;
    say("Asking the time-stamp authority " + UrlForPeople(plan.timestamp_url) + "...");
    base::Result<std::vector<std::uint8_t>, TimestampFailure> stamped = Timestamped(signature, plan.timestamp_url);
    if (!stamped) {
        return tl::unexpected(DocumentFailure{stamped.error().text + "\n  Nothing was written.", stamped.error().no_answer});
    }
    return std::move(*stamped);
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
        // Signed all the same (an empty file is a content like any other),
        // but an empty file is more often a mistake than a document.
        if (document.bytes.empty()) document.warning = path + " is empty; its signature vouches for no content at all.";
        return document;
    }
    base::Result<PdfSource> opened = PdfSource::Open(path, std::move(*bytes));
    if (!opened) return base::FailWith(opened.error());
    document.pdf.emplace(std::move(*opened));
    if (!options.field.empty()) {
        base::Result<SignatureFieldInfo> found = FindEmptySignatureField(document.pdf->Document(), options.field);
        if (!found) return base::Fail("cannot sign " + path + " in that field: " + found.error().text);
        document.field = std::move(*found);
    }
    return document;
}

base::Result<SignedDocument, DocumentFailure> SignDocument(const Options& options, const Plan& plan,
                                                           LoadedDocument& document,
                                                           const quillstroke::SignDataFields& fields,
                                                           quillstroke::BrokerClient& broker,
                                                           const std::function<void(const std::string&)>& say) {
    if (!document.pdf) {
        say("Signing " + HumanSize(document.bytes.size()) + " of " + document.path + "...");
        std::vector<std::uint8_t> made;
        try {
            made = broker.SignCert(document.bytes);
        } catch (const quillstroke::BrokerError& error) {
            return FromBroker(error);
        }
        const auto signature = WithTimestamp(std::move(made), plan, say);
        if (!signature) return tl::unexpected(signature.error());
        const base::Result<void> written = WriteSignatureFile(document.output, *signature, options.force);
        if (!written) return OfDocument(written.error().text);
        say("Wrote " + document.output + " (" + HumanSize(signature->size()) + ").");
        return SignedDocument{signature->size(), signature->size(), 0};
    }

    // The PDF road: prepare the signature field, sign its byte range, embed
    // the signature, write the signed document.
    std::optional<std::vector<std::string>> lines;
    if (options.visible) {
        // The box shows the location the signature states.
        quillstroke::SignDataFields shown = fields;
        if (options.location) shown.location = *options.location;
        lines = AppearanceLines(shown);
    }
    PdfSignatureChoices choices;
    choices.pades = options.profile == PdfProfile::kPades;
    choices.location = options.location;
    choices.reason = options.reason.value_or("");
    choices.contact_info = options.contact.value_or("");
    choices.extra_room = plan.timestamp_url.empty() ? 0 : kTimestampRoom;
    const base::Result<SignatureDictionary> dictionary = SignatureDictionaryFor(fields, choices);
    // The reply announced no room, or the choices cannot be written: the
    // same for every document.
    if (!dictionary) return tl::unexpected(DocumentFailure{dictionary.error().text, true});
    base::Result<PreparedPdf> prepared = PrepareSignedUpdate(*document.pdf, *dictionary, lines, document.field);
    if (!prepared) return OfDocument(prepared.error().text);
    const std::vector<std::uint8_t> signed_bytes = BytesToSign(*prepared);
    if (signed_bytes.size() > quillstroke::kMaxSignCertBytes) {
        return OfDocument("cannot sign " + document.path + ": with its signature field it holds " +
                          ExactSize(signed_bytes.size()) + ", and the broker signs at most " +
                          ExactSize(quillstroke::kMaxSignCertBytes) + " at a time");
    }
    say("Signing " + HumanSize(signed_bytes.size()) + " of " + document.path +
        " (all but the room for a signature of " + std::to_string(prepared->Capacity()) + " bytes)...");
    std::vector<std::uint8_t> made;
    try {
        made = broker.SignCert(signed_bytes);
    } catch (const quillstroke::BrokerError& error) {
        return FromBroker(error);
    }
    const std::size_t made_size = made.size();
    const auto stamped = WithTimestamp(std::move(made), plan, say);
    if (!stamped) return tl::unexpected(stamped.error());
    const std::vector<std::uint8_t>& signature = *stamped;
    if (signature.size() > prepared->Capacity() && signature.size() > made_size) {
        return OfDocument("the signature of " + document.path + " with its time-stamp is " +
                          std::to_string(signature.size()) + " bytes long, more than the " +
                          std::to_string(prepared->Capacity()) +
                          " bytes of room in the document: the authority's time-stamp is unusually large. Nothing "
                          "was written; sign without --timestamp, or with another authority.");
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
