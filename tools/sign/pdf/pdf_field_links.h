#pragma once
// Where a new signature field must be listed, decided in qpdf's copy of the
// document: in the first page's /Annots (it is its own widget) and in the
// form's /Fields, next to the fields already there, with /SigFlags set. The
// result names the indirect objects that the change touched; the update
// writes them again, and nothing else of the document.

#include <map>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/result.h"

namespace signtool {

struct FieldLinks {
    std::string field_name;                      // "SignatureN", a name no top-level field has
    std::map<int, QPDFObjectHandle> rewritten;   // the indirect objects changed, by object number
};

// Lists `field` (a reference to the new field) on `page` and in the form,
// making /Annots, /AcroForm and /Fields where they are missing. Each change
// is made in the smallest indirect object that holds it. Fails for a
// document structure that a signature field cannot be added to (an /Annots
// or /Fields that is not an array, an /AcroForm that is not a dictionary),
// naming the part at fault: "its form field list (/Fields) is not an array".
base::Result<FieldLinks> LinkSignatureField(QPDF& qpdf, QPDFObjectHandle page, QPDFObjectHandle field);

}  // namespace signtool
