#pragma once
// The incremental update that signs a PDF: appended to the document's own
// bytes, it adds a signature dictionary with room for the signature and
// either a new signature field that is also its widget on the first page,
// or the signature as the value of an empty signature field the document
// already has. It rewrites only the objects that must point at them (the
// first page or its /Annots array, the catalog, its /AcroForm or the /Fields
// array; or the prepared field and its widget). Existing form fields,
// earlier signatures among them, stay in /Fields, so that every earlier
// signature still covers exactly the bytes it covered before.
//
// qpdf reads the document and writes the PDF syntax of each rewritten
// object; it cannot append an update itself, so the framing (objects,
// cross-reference section, trailer) is written here.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "tools/sign/pdf/pdf_source.h"
#include "tools/sign/pdf/signature_fields.h"
#include "tools/sign/pdf/signature_slot.h"

namespace signtool {

// The /SubFilter values: the form of the signature that /Contents holds.
inline constexpr char kPkcs7Detached[] = "/adbe.pkcs7.detached";
inline constexpr char kCadesDetached[] = "/ETSI.CAdES.detached";

struct SignatureDictionary {
    std::string sub_filter = kPkcs7Detached;
    // Text strings, UTF-8; each left out when empty.
    std::string signer_name;   // /Name
    std::string location;      // /Location
    std::string reason;        // /Reason
    std::string contact_info;  // /ContactInfo
    std::string date;          // /M as "D:..."
    std::size_t capacity = 0;  // bytes of signature that /Contents holds
};

// The document with the update appended, its /ByteRange filled in and its
// placeholder still zero. With `field` the signature goes into that empty
// signature field, else into a new field on the first page. `visible_lines`
// makes the signature visible: drawn into the prepared field's rectangle,
// or into a new box at the lower-left of the first page as it is shown,
// clear of the form fields and signatures already there. Without it a new
// widget has an empty rectangle, and a prepared field keeps its look.
// Fails when the document's structure cannot take the signature there.
base::Result<PreparedPdf> PrepareSignedUpdate(PdfSource& source, const SignatureDictionary& signature,
                                              const std::optional<std::vector<std::string>>& visible_lines,
                                              const std::optional<SignatureFieldInfo>& field);

}  // namespace signtool
