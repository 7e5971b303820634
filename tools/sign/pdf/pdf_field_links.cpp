#include "tools/sign/pdf/pdf_field_links.h"

#include <set>

#include "base/text.h"

namespace signtool {
namespace {

// /SigFlags: SignaturesExist (1) and AppendOnly (2).
constexpr int kSigFlags = 3;

using Rewritten = std::map<int, QPDFObjectHandle>;

void Rewrite(Rewritten& rewritten, QPDFObjectHandle object) { rewritten.emplace(object.getObjectID(), object); }

// The array under `key` of `container`, made when missing. The object to
// rewrite is the array itself when it is indirect, else `owner`, the
// indirect object that holds `container`.
base::Result<QPDFObjectHandle> ArrayToExtend(QPDFObjectHandle container, const char* key, QPDFObjectHandle owner,
                                             Rewritten& rewritten, const std::string& what) {
    QPDFObjectHandle array = container.getKey(key);
    if (array.isNull()) {
        container.replaceKey(key, QPDFObjectHandle::newArray());
        Rewrite(rewritten, owner);
        return container.getKey(key);
    }
    if (!array.isArray()) return base::Fail(what + " is not an array");
    Rewrite(rewritten, array.isIndirect() ? array : owner);
    return array;
}

// The form dictionary of the catalog, made when missing; `owner` becomes the
// indirect object that holds it.
base::Result<QPDFObjectHandle> FormToExtend(QPDFObjectHandle catalog, Rewritten& rewritten,
                                            QPDFObjectHandle& owner) {
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    if (form.isNull()) {
        catalog.replaceKey("/AcroForm", QPDFObjectHandle::newDictionary());
        form = catalog.getKey("/AcroForm");
    } else if (!form.isDictionary()) {
        return base::Fail("its interactive form (/AcroForm) is not a dictionary");
    }
    owner = form.isIndirect() ? form : catalog;
    Rewrite(rewritten, owner);
    return form;
}

// "Signature1", or the first "SignatureN" that no top-level field has.
std::string NewFieldName(QPDFObjectHandle fields) {
    std::set<std::string> taken;
    for (QPDFObjectHandle field : fields.aitems()) {
        if (field.isDictionary() && field.getKey("/T").isString()) taken.insert(field.getKey("/T").getUTF8Value());
    }
    for (int n = 1;; ++n) {
        std::string name = "Signature" + std::to_string(n);
        if (!taken.contains(name)) return name;
    }
}

void MarkForm(QPDFObjectHandle form, bool visible) {
    QPDFObjectHandle old_flags = form.getKey("/SigFlags");
    form.replaceKey("/SigFlags",
                    QPDFObjectHandle::newInteger(kSigFlags | (old_flags.isInteger() ? old_flags.getIntValue() : 0)));
    QPDFObjectHandle need = form.getKey("/NeedAppearances");
    if (visible && need.isBool() && need.getBoolValue()) {
        form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(false));
    }
}

}  // namespace

base::Result<FieldLinks> LinkSignatureField(QPDF& qpdf, QPDFObjectHandle page, QPDFObjectHandle field,
                                            bool visible) {
    FieldLinks links;
    QPDFObjectHandle form_owner;
    base::Result<QPDFObjectHandle> form = FormToExtend(qpdf.getRoot(), links.rewritten, form_owner);
    if (!form) return base::FailWith(form.error());
    base::Result<QPDFObjectHandle> fields =
        ArrayToExtend(*form, "/Fields", form_owner, links.rewritten, "its form field list (/Fields)");
    if (!fields) return base::FailWith(fields.error());
    base::Result<QPDFObjectHandle> annots =
        ArrayToExtend(page, "/Annots", page, links.rewritten, "the annotation list of its first page");
    if (!annots) return base::FailWith(annots.error());
    links.field_name = NewFieldName(*fields);
    fields->appendItem(field);
    annots->appendItem(field);
    MarkForm(*form, visible);
    return links;
}

base::Result<FieldLinks> MarkSignedForm(QPDF& qpdf, bool visible) {
    FieldLinks links;
    QPDFObjectHandle form_owner;
    const base::Result<QPDFObjectHandle> form = FormToExtend(qpdf.getRoot(), links.rewritten, form_owner);
    if (!form) return base::FailWith(form.error());
    MarkForm(*form, visible);
    return links;
}

base::Result<void> MergeFieldWithWidget(QPDFObjectHandle field, QPDFObjectHandle widget, QPDFObjectHandle page,
                                        FieldLinks& links, const std::string& name) {
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (!kids.isArray() || kids.getArrayNItems() != 1) {
        return base::Fail("its signature field “" + base::Printable(name) + "” has " +
                            std::to_string(kids.isArray() ? kids.getArrayNItems() : 0) +
                          " widgets, where a signature has one");
    }
    for (const std::string& key : widget.getKeys()) {
        if (key != "/Parent") field.replaceKey(key, widget.getKey(key));
    }
    field.removeKey("/Kids");
    Rewrite(links.rewritten, field);
    if (page.isNull()) return {};
    QPDFObjectHandle annots = page.getKey("/Annots");
    for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
        if (annots.getArrayItem(i).getObjGen() != widget.getObjGen()) continue;
        annots.setArrayItem(i, field);
        Rewrite(links.rewritten, annots.isIndirect() ? annots : page);
    }
    return {};
}

}  // namespace signtool
