/*
 * Finds signature fields by walking the form's field tree and matching each field's widget to a
 * page. FieldWalk descends from /Fields through /Kids, handing name, type and value state down to
 * the children, and reports each node it accepts to a callback. PageIndex is built separately from
 * the pages and turns a widget into a page number. Listing keeps the terminal signature fields,
 * while the search by name looks at fields of every type, so that its failure can say what the
 * named field really is.
 */
#include "tools/sign/pdf/signature_fields.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "base/text.h"

namespace signtool {
namespace {

// Form trees deeper than this are not followed (a well-made form has a few
// levels; a loop is caught by the objects seen).
constexpr int kMaxDepth = 32;

// A field of any type as the walk meets it: a terminal field, or a group
// that holds other fields.
struct WalkedField {
    std::string name;
    std::string type;  // /FT, inherited: "/Sig", "/Tx", "/Btn", "/Ch", or "" when none
    bool group = false;
    // True when the field or one of its ancestors has a /V.
    bool has_value = false;
    QPDFObjectHandle field;
    // The field itself for a group or a merged field, else the first kid.
    QPDFObjectHandle widget;
};

std::string PartialName(QPDFObjectHandle node) {
    QPDFObjectHandle name = node.getKey("/T");
    return name.isString() ? name.getUTF8Value() : std::string();
}

// A kid with /T is a field of its own; one without it is taken as a mere widget of its parent.
bool IsFieldNode(QPDFObjectHandle node) { return node.isDictionary() && node.hasKey("/T"); }

// Good for one walk only: `seen_` is not cleared, so a second Walk on the same object would skip
// the indirect fields already met.
class FieldWalk {
public:
    explicit FieldWalk(QPDF& document) : document_(document) {}

    void Walk(const std::function<void(const WalkedField&)>& visit) {
        QPDFObjectHandle form = document_.getRoot().getKey("/AcroForm");
        if (!form.isDictionary()) return;
        QPDFObjectHandle fields = form.getKey("/Fields");
        if (!fields.isArray()) return;
        for (QPDFObjectHandle field : fields.aitems()) Visit(field, "", "", false, 0, visit);
    }

private:
    void Visit(QPDFObjectHandle node, const std::string& parent_name, std::string type, bool has_value, int depth,
               const std::function<void(const WalkedField&)>& visit) {
        if (!node.isDictionary() || depth > kMaxDepth) return;
        // An indirect node is visited once, which ends loops and drops a field listed twice.
        // Direct nodes have no object number to remember, so only the depth limit bounds them.
        if (node.isIndirect() && !seen_.insert(node.getObjGen()).second) return;
        const std::string partial = PartialName(node);
        // A node without a partial name adds no dot: "A" and "B" give "A.B", "A" and "" give "A",
        // "" and "B" give "B".
        const std::string name = parent_name.empty() ? partial : partial.empty() ? parent_name
                                                                                 : parent_name + "." + partial;
        // A node's own /FT replaces the inherited one. `type` and `has_value` are copies, so what
        // one branch sets does not leak into its siblings.
        if (node.getKey("/FT").isName()) type = node.getKey("/FT").getName();
        // A missing /V reads as null, the same as an explicit null. A value set on a parent counts
        // for every field below it.
        has_value = has_value || !node.getKey("/V").isNull();

        QPDFObjectHandle kids = node.getKey("/Kids");
        bool has_field_kids = false;
        if (kids.isArray()) {
            // One named kid is enough to make the node a group; its kids without /T are then
            // passed over.
            for (QPDFObjectHandle kid : kids.aitems()) has_field_kids = has_field_kids || IsFieldNode(kid);
        }
        if (has_field_kids) {
            // The group is reported before its kids, so the callback sees parents first and
            // siblings in array order.
            visit(WalkedField{name, type, true, has_value, node, node});
            for (QPDFObjectHandle kid : kids.aitems()) {
                if (IsFieldNode(kid)) Visit(kid, name, type, has_value, depth + 1, visit);
            }
            return;
        }
        // A terminal field: its widgets are its kids, or it is its own widget.
        QPDFObjectHandle widget = node;
        // Where a field has several widgets, the first stands for all, and the reported page is
        // that widget's page.
        if (kids.isArray() && kids.getArrayNItems() > 0 && kids.getArrayItem(0).isDictionary()) {
            widget = kids.getArrayItem(0);
        }
        visit(WalkedField{name, type, false, has_value, node, widget});
    }

    QPDF& document_;
    std::set<QPDFObjGen> seen_;
};

// The page (from 1) that shows each widget annotation, and each page's own
// number, by object.
class PageIndex {
public:
    // `emplace` keeps the first entry, so a widget listed on pages 2 and 5 counts as on page 2.
    // Direct annotations have no object number to look up and are left out.
    explicit PageIndex(QPDF& document) {
        int number = 0;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
            ++number;
            QPDFObjectHandle handle = page.getObjectHandle();
            pages_.emplace(handle.getObjGen(), number);
            QPDFObjectHandle annots = handle.getKey("/Annots");
            if (!annots.isArray()) continue;
            for (QPDFObjectHandle annot : annots.aitems()) {
                if (annot.isIndirect()) widgets_.emplace(annot.getObjGen(), number);
            }
        }
    }

    // The page listing `widget` in its /Annots, else the page its /P names.
    int PageOf(QPDFObjectHandle widget) const {
        // /Annots is asked first because it is what puts the widget on a page; /P is only the
        // fallback, and must name a page of the document. 0 means neither gave one.
        if (widget.isIndirect()) {
            if (const auto found = widgets_.find(widget.getObjGen()); found != widgets_.end()) return found->second;
        }
        QPDFObjectHandle page = widget.getKey("/P");
        if (page.isIndirect()) {
            if (const auto found = pages_.find(page.getObjGen()); found != pages_.end()) return found->second;
        }
        return 0;
    }

private:
    std::map<QPDFObjGen, int> widgets_;
    std::map<QPDFObjGen, int> pages_;
};

SignatureFieldInfo Info(const WalkedField& field, const PageIndex& pages) {
    return SignatureFieldInfo{field.name, pages.PageOf(field.widget), field.has_value, field.field, field.widget};
}

std::string KindOf(const std::string& type) {
    if (type == "/Tx") return "a text field";
    if (type == "/Btn") return "a button";
    if (type == "/Ch") return "a choice field";
    if (type.empty()) return "a field of no type";
    // Drops the leading slash of the name: "/Abc" reads "a field of type Abc".
    return "a field of type " + type.substr(1);
}

}  // namespace

std::vector<SignatureFieldInfo> ListSignatureFields(QPDF& document) {
    const PageIndex pages(document);
    std::vector<SignatureFieldInfo> found;
    FieldWalk(document).Walk([&](const WalkedField& field) {
        // Groups are left out even when they carry /FT /Sig for their kids to inherit.
        if (!field.group && field.type == "/Sig") found.push_back(Info(field, pages));
    });
    return found;
}

base::Result<SignatureFieldInfo> FindEmptySignatureField(QPDF& document, const std::string& name) {
    std::optional<WalkedField> named;
    FieldWalk(document).Walk([&](const WalkedField& field) {
        // The first match in walk order wins; later fields of the same full name are ignored.
        if (!named && field.name == name) named = field;
    });
    // Made ahead of the checks because each failure below ends with it.
    const std::string fields = "The signature fields it has: " + DescribeSignatureFields(ListSignatureFields(document)) +
                               ".";
    if (!named) return base::Fail("it has no field named “" + base::Printable(name) + "”. " + fields);
    // Must come before the type check: a group with /FT /Sig would otherwise pass as a signature
    // field.
    if (named->group) {
        return base::Fail("its field “" + base::Printable(name) + "” holds other fields; it is not a signature "
                          "field. " + fields);
    }
    if (named->type != "/Sig") {
        return base::Fail("its field “" + base::Printable(name) + "” is " + KindOf(named->type) + ", not a signature field. " + fields);
    }
    if (named->has_value) {
        return base::Fail("its signature field “" + base::Printable(name) + "” is signed already; a signed field keeps its "
                          "signature. " + fields);
    }
    return Info(*named, PageIndex(document));
}

// Names go through Printable since they come from the document. Page 0 is written as "on no page".
std::string DescribeSignatureFields(const std::vector<SignatureFieldInfo>& fields) {
    if (fields.empty()) return "none";
    std::string text;
    for (const SignatureFieldInfo& field : fields) {
        if (!text.empty()) text += ", ";
        text += "“" + base::Printable(field.name) + "” (" + (field.page > 0 ? "page " + std::to_string(field.page) : "on no page") +
                ", " + (field.is_signed ? "signed" : "empty") + ")";
    }
    return text;
}

}  // namespace signtool
