#pragma once
// One document of a signing run: read (and, for a PDF, opened) before the
// broker is asked anything, then signed with the certificate that the run's
// one SignData chose, and written whole or not at all.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include <quillstroke/broker_client.h>
#include "tools/sign/options.h"
#include "tools/sign/pdf/pdf_source.h"
#include "tools/sign/pdf/signature_fields.h"
#include "tools/sign/signing_plan.h"

namespace signtool {

// A document ready to be signed.
struct LoadedDocument {
    std::string path;
    std::string output;
    std::vector<std::uint8_t> bytes;    // a plain file's content (empty for a PDF, whose PdfSource holds it)
    std::optional<PdfSource> pdf;       // with --pdf
    std::optional<SignatureFieldInfo> field;  // with --field: the document's empty field of that name
    std::string warning;                // said before it is signed (it is signed all the same); empty: none
};

// Reads `path` (and opens it as a PDF with --pdf). Fails, saying what is
// wrong with the document, when it is unreadable, too large, not a PDF,
// damaged or encrypted, or has no empty signature field that --field names:
// a fault of this document alone.
base::Result<LoadedDocument> LoadDocument(const Options& options, const std::string& path);

// Why one document was not signed. `stop` is true when the failure is not
// the document's (the certificate, the PIN, the token or the broker): no
// later document can be signed either.
struct DocumentFailure {
    std::string text;
    bool stop = false;
};

// What was written: the output and its size, and the signature's size
// and its room (0 for a detached signature).
struct SignedDocument {
    std::size_t file_size = 0;
    std::size_t signature_size = 0;
    std::size_t capacity = 0;
};

// Signs `document` on `broker` after its SignData answered `fields`,
// time-stamps the signature when `plan` names an authority, and writes the
// output. `say` hears what is being done, for a person.
base::Result<SignedDocument, DocumentFailure> SignDocument(const Options& options, const Plan& plan,
                                                           LoadedDocument& document,
                                                           const quillstroke::SignDataFields& fields,
                                                           quillstroke::BrokerClient& broker,
                                                           const std::function<void(const std::string&)>& say);

// The broker's error with its own words (what() carries them), and with
// what this program finds itself only where the broker's words did not
// reach it.
std::string Advice(const quillstroke::BrokerError& error);

}  // namespace signtool
