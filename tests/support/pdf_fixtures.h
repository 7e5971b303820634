#pragma once
// PDF documents made at test time with qpdf, and the independent checkers of
// signed ones: poppler's pdfsig and qpdf's --check.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/cert_fixtures.h"

namespace qs_test {

enum class Xref {
    kTable,    // a classic cross-reference table, no object streams
    kStreams,  // a cross-reference stream and object streams (qpdf --object-streams=generate)
};

struct PdfShape {
    int pages = 1;           // each showing "Page N"
    Xref xref = Xref::kTable;
    bool linearized = false;
    // A form with one text field "Remark" on the first page, the form, its
    // /Fields and the page's /Annots each an indirect object of its own.
    bool form = false;
    int rotate = 0;          // the first page's /Rotate
};
std::string MakePdf(const PdfShape& shape);
// The document that qpdf makes from its JSON form in `json_path`.
std::string MakePdfFromJson(const std::string& json_path);
// A one-page document encrypted with AES-256; `user_password` may be empty,
// so that it opens without one.
std::string MakeEncryptedPdf(const char* user_password);

// What a signed document says about one of its signature fields, read with qpdf.
struct SignatureField {
    std::string field_name;              // /T
    std::string filter, sub_filter;      // /Filter, /SubFilter of the signature
    std::string name, location, date;    // /Name, /Location, /M
    std::string reason, contact_info;    // /Reason, /ContactInfo
    std::string location_bytes, reason_bytes;  // /Location and /Reason as the file encodes them
    bool has_reason = false;             // /Reason
    double width = 0, height = 0;        // of the widget's /Rect
    std::string appearance;              // the content of /AP /N, if any
};
std::vector<SignatureField> SignatureFields(const std::string& pdf_path);

// The names (/T) of the form's top-level fields, and how many annotations
// the first page has.
struct FormFacts {
    std::vector<std::string> field_names;
    int first_page_annotations = 0;
};
FormFacts ReadForm(const std::string& pdf_path);

// The signature of the `index`th signed field (in /Fields order) of `pdf`:
// the CMS (DER, without the placeholder's trailing zeros) and the bytes it
// covers, as its /ByteRange says.
struct SignedPieces {
    std::vector<std::uint8_t> cms;
    std::string content;
};
SignedPieces ReadSignature(const std::string& pdf_path, int index = 0);

// pdfsig on `pdf`, with the NSS database `nss_dir` when it is not empty.
ProgramRun Pdfsig(const std::string& pdf, const std::string& nss_dir = {});
// qpdf --check on `pdf`.
ProgramRun QpdfCheck(const std::string& pdf);
// mupdf's `mutool sign -v` on `pdf`.
ProgramRun MutoolVerify(const std::string& pdf);

// How often `piece` occurs in `text`.
int Occurrences(const std::string& text, const std::string& piece);

}  // namespace qs_test
