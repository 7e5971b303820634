#pragma once
// The incremental update that signs a PDF: appended to the document's own
// bytes, it adds a signature dictionary with room for the signature, a
// signature field that is also its widget on the first page, and rewrites
// only the objects that must point at them (the first page or its /Annots
// array, the catalog, its /AcroForm or the /Fields array). Existing form
// fields, earlier signatures among them, stay in /Fields, so that every
// earlier signature still covers exactly the bytes it covered before.
//
// qpdf reads the document and writes the PDF syntax of each rewritten
// object; it cannot append an update itself, so the framing (objects,
// cross-reference section, trailer) is written here.

#include <cstddef>
#include <optional>
#include <string>

#include "base/result.h"
#include "tools/sign/pdf/pdf_appearance.h"
#include "tools/sign/pdf/pdf_source.h"
#include "tools/sign/pdf/signature_slot.h"

namespace signtool {

struct SignatureDictionary {
    std::string signer_name;  // /Name; left out when empty
    std::string location;     // /Location; left out when empty
    std::string date;         // /M as "D:..."; left out when empty
    std::size_t capacity = 0;  // bytes of signature that /Contents holds
};

// The document with the update appended, its /ByteRange filled in and its
// placeholder still zero. `look` makes the widget visible (a box near the
// lower-left corner of the first page); without it the widget has an empty
// rectangle. Fails when the document's structure cannot take a signature
// field.
base::Result<PreparedPdf> PrepareSignedUpdate(PdfSource& source, const SignatureDictionary& signature,
                                              const std::optional<SignatureAppearance>& look);

}  // namespace signtool
