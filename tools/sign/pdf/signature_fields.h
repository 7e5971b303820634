#pragma once
// The signature fields a document already has: those its author prepared
// for signing (empty) and those signed before. A field is named by its
// fully qualified name, the partial names (/T) of it and its ancestors
// joined with ".", as form tools show it.

#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/result.h"

namespace signtool {

struct SignatureFieldInfo {
    std::string name;          // fully qualified, UTF-8
    int page = 0;              // the page its widget is on, from 1; 0 when on none
    bool is_signed = false;    // it holds a signature (/V)
    QPDFObjectHandle field;    // the field's dictionary
    QPDFObjectHandle widget;   // its widget annotation: the field itself when the two are one
};

// Every signature field of the form, in the order of /Fields.
std::vector<SignatureFieldInfo> ListSignatureFields(QPDF& document);

// The empty signature field `name`. The failure says why that field cannot
// be signed (there is none of that name, it is no signature field, it is
// signed already) and names the document's signature fields.
base::Result<SignatureFieldInfo> FindEmptySignatureField(QPDF& document, const std::string& name);

// "“Approval” (page 1, empty), “Witness” (page 2, signed)", or "none".
std::string DescribeSignatureFields(const std::vector<SignatureFieldInfo>& fields);

}  // namespace signtool
