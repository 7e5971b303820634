#pragma once
// Where a new signature field must be listed, decided in qpdf's copy of the
// document: in the first page's /Annots (it is its own widget) and in the
// form's /Fields, next to the fields already there, with /SigFlags set. The
// result names the indirect objects that the change touched; the update
// writes them again, and nothing else of the document.
//
// A visible signature also sets the form's /NeedAppearances to false where
// it was true: with it, a reader makes every field's appearance anew, and
// poppler then draws nothing for a signature field. Fields that have an
// appearance keep it; fields without one are still drawn by readers.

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
base::Result<FieldLinks> LinkSignatureField(QPDF& qpdf, QPDFObjectHandle page, QPDFObjectHandle field,
                                            bool visible);

// The same marks on the form for a signature that goes into a field already
// listed: /SigFlags, and /NeedAppearances for a visible one. `field_name` is
// left empty. Fails as LinkSignatureField does for the form.
base::Result<FieldLinks> MarkSignedForm(QPDF& qpdf, bool visible);

// Makes the signature field `field` one with `widget`, its only widget and
// a kid of it: the widget's keys move into the field, and the field takes
// the widget's place in the /Annots of `page` (null when no page shows it).
// PDF readers (poppler, mupdf) look for a signature in the widget they
// show, so a field kept apart from its widget is signed for none of them.
// The changed objects join `links`. Fails when the field has more widgets
// than one.
base::Result<void> MergeFieldWithWidget(QPDFObjectHandle field, QPDFObjectHandle widget, QPDFObjectHandle page,
                                        FieldLinks& links, const std::string& name);

}  // namespace signtool
