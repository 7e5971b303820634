#include "tools/sign/pdf/pdf_update.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "tools/sign/files.h"
#include "tools/sign/pdf/pdf_xref.h"

namespace signtool {
namespace {

// The widget's flags: Print (4) and Locked (128).
constexpr int kWidgetFlags = 132;
// /SigFlags: SignaturesExist (1) and AppendOnly (2).
constexpr int kSigFlags = 3;
// Where a visible signature sits: this far from the lower-left corner.
constexpr double kCornerDistance = 36;

// A document structure that a signature field cannot be added to.
class Unfit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The indirect objects that the update rewrites, by object number.
using Rewrites = std::map<int, QPDFObjectHandle>;

void Rewrite(Rewrites& rewrites, QPDFObjectHandle object) { rewrites.emplace(object.getObjectID(), object); }

// The array under `key` of `container`, made when missing. The object to
// rewrite is the array itself when it is indirect, else `owner`, the
// indirect object that holds `container`.
QPDFObjectHandle ArrayToExtend(QPDFObjectHandle container, const char* key, QPDFObjectHandle owner,
                               Rewrites& rewrites, const std::string& what) {
    QPDFObjectHandle array = container.getKey(key);
    if (array.isNull()) {
        container.replaceKey(key, QPDFObjectHandle::newArray());
        Rewrite(rewrites, owner);
        return container.getKey(key);
    }
    if (!array.isArray()) throw Unfit(what + " is not an array");
    Rewrite(rewrites, array.isIndirect() ? array : owner);
    return array;
}

// The form dictionary of the catalog, made when missing; `owner` becomes the
// indirect object that holds it.
QPDFObjectHandle FormToExtend(QPDFObjectHandle catalog, Rewrites& rewrites, QPDFObjectHandle& owner) {
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    if (form.isNull()) {
        catalog.replaceKey("/AcroForm", QPDFObjectHandle::newDictionary());
        form = catalog.getKey("/AcroForm");
    } else if (!form.isDictionary()) {
        throw Unfit("its interactive form (/AcroForm) is not a dictionary");
    }
    owner = form.isIndirect() ? form : catalog;
    Rewrite(rewrites, owner);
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

std::string Text(const std::string& utf8) { return QPDFObjectHandle::newUnicodeString(utf8).unparse(); }
std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

std::string Num(double value) {
    std::string text = std::to_string(value);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// The widget's rectangle on `page`: empty for an invisible signature, else a
// box of the appearance's size near the lower-left corner of the visible area.
std::string WidgetRect(QPDFObjectHandle page, const std::optional<SignatureAppearance>& look) {
    if (!look) return "[0 0 0 0]";
    QPDFObjectHandle box = QPDFPageObjectHelper(page).getCropBox();
    QPDFObjectHandle::Rectangle area = box.isRectangle() ? box.getArrayAsRectangle()
                                                          : QPDFObjectHandle::Rectangle(0, 0, 612, 792);
    const double left = std::min(area.llx, area.urx);
    const double bottom = std::min(area.lly, area.ury);
    const double width = std::abs(area.urx - area.llx);
    const double height = std::abs(area.ury - area.lly);
    // Keep the box on the page when the page is small.
    const double x = left + std::max(0.0, std::min(kCornerDistance, width - look->width));
    const double y = bottom + std::max(0.0, std::min(kCornerDistance, height - look->height));
    return std::string("[") + Num(x) + " " + Num(y) + " " + Num(x + look->width) + " " + Num(y + look->height) + "]";
}

class UpdateWriter {
public:
    explicit UpdateWriter(const std::vector<std::uint8_t>& original)
        : file_(reinterpret_cast<const char*>(original.data()), original.size()) {
        // Objects start on a line of their own.
        if (!file_.empty() && file_.back() != '\n' && file_.back() != '\r') file_ += '\n';
    }

    std::string& File() { return file_; }
    std::vector<XrefEntry>& Entries() { return entries_; }

    void BeginObject(int number, int generation) {
        entries_.push_back({number, generation, file_.size()});
        file_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n";
    }
    void EndObject() { file_ += "\nendobj\n"; }

    void Object(int number, int generation, const std::string& body) {
        BeginObject(number, generation);
        file_ += body;
        EndObject();
    }

private:
    std::string file_;
    std::vector<XrefEntry> entries_;
};

PreparedPdf BuildUpdate(PdfSource& source, const SignatureDictionary& signature,
                        const std::optional<SignatureAppearance>& look) {
    QPDF& qpdf = source.Document();
    QPDFObjectHandle trailer = qpdf.getTrailer();

    // New objects are numbered after every number the document uses.
    int next = trailer.getKey("/Size").isInteger() ? trailer.getKey("/Size").getIntValueAsInt() : 1;
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = qpdf.getXRefTable();
    if (!xref.empty()) next = std::max(next, xref.rbegin()->first.getObj() + 1);
    const int signature_number = next++;
    const int field_number = next++;
    const int appearance_number = look ? next++ : 0;

    // The field is its own widget, listed in the form and on the first page.
    Rewrites rewrites;
    QPDFObjectHandle page = QPDFPageDocumentHelper(qpdf).getAllPages().front().getObjectHandle();
    QPDFObjectHandle catalog = qpdf.getRoot();
    QPDFObjectHandle form_owner;
    QPDFObjectHandle form = FormToExtend(catalog, rewrites, form_owner);
    QPDFObjectHandle fields = ArrayToExtend(form, "/Fields", form_owner, rewrites, "its form field list (/Fields)");
    QPDFObjectHandle annots = ArrayToExtend(page, "/Annots", page, rewrites, "the annotation list of its first page");
    const std::string field_name = NewFieldName(fields);
    QPDFObjectHandle field_ref = qpdf.getObject(field_number, 0);
    fields.appendItem(field_ref);
    annots.appendItem(field_ref);
    QPDFObjectHandle old_flags = form.getKey("/SigFlags");
    form.replaceKey("/SigFlags",
                    QPDFObjectHandle::newInteger(kSigFlags | (old_flags.isInteger() ? old_flags.getIntValue() : 0)));

    UpdateWriter update(source.Bytes());
    std::string& file = update.File();
    PreparedPdf prepared;

    // The signature dictionary, with room for the byte range and the signature.
    update.BeginObject(signature_number, 0);
    file += "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached";
    if (!signature.signer_name.empty()) file += " /Name " + Text(signature.signer_name);
    if (!signature.location.empty()) file += " /Location " + Text(signature.location);
    if (!signature.reason.empty()) file += " /Reason " + Text(signature.reason);
    if (!signature.date.empty()) file += " /M " + Text(signature.date);
    file += " /ByteRange ";
    const std::size_t byte_range_at = file.size();
    file += ByteRangePlaceholder();
    file += "\n/Contents ";
    prepared.contents_begin = file.size();
    file += '<';
    file.append(2 * signature.capacity, '0');
    file += '>';
    prepared.contents_end = file.size();
    file += " >>";
    update.EndObject();

    std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + Text(field_name) + " /V " +
                         Ref(signature_number) + " /F " + std::to_string(kWidgetFlags) + " /P " + page.unparse() +
                         " /Rect " + WidgetRect(page, look);
    if (look) widget += " /AP << /N " + Ref(appearance_number) + " >>";
    update.Object(field_number, 0, widget + " >>");
    if (look) update.Object(appearance_number, 0, look->stream);

    for (auto& [number, object] : rewrites) update.Object(number, object.getGeneration(), object.unparseResolved());
    source.CheckNoRepairs();

    TrailerLinks links;
    links.root = trailer.getKey("/Root").unparse();
    if (trailer.getKey("/Info").isDictionary()) links.info = trailer.getKey("/Info").unparse();
    if (trailer.getKey("/ID").isArray()) links.id = trailer.getKey("/ID").unparse();
    links.prev = source.LastXrefOffset();
    if (source.UsesXrefStream()) {
        const int stream_number = next++;
        links.size = next;
        AppendXrefStream(file, std::move(update.Entries()), stream_number, links);
    } else {
        links.size = next;
        AppendXrefTable(file, std::move(update.Entries()), links);
    }

    prepared.file = std::move(file);
    const std::string byte_range = ByteRangeText(prepared);
    prepared.file.replace(byte_range_at, byte_range.size(), byte_range);
    return prepared;
}

}  // namespace

PreparedPdf PrepareSignedUpdate(PdfSource& source, const SignatureDictionary& signature,
                                const std::optional<SignatureAppearance>& look) {
    try {
        return BuildUpdate(source, signature, look);
    } catch (const Unfit& failure) {
        throw FileError("cannot sign " + source.Path() + ": " + failure.what() + ", so no signature field can be "
                        "added. Rewrite it with `qpdf " + source.Path() + " repaired.pdf` and sign that.");
    } catch (const QPDFExc& failure) {
        throw FileError("cannot sign " + source.Path() + ": it is damaged (" + failure.what() + ")");
    }
}

}  // namespace signtool
