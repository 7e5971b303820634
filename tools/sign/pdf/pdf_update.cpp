/*
 * Builds a signed document's update in one growing string that starts as a copy of the original
 * bytes. The signature dictionary goes in first, with zeros where its byte range and signature
 * belong; then come the field and its appearance, the rewritten objects and the cross-reference
 * section. Each object's offset is the string's length when the object begins, so text may only be
 * appended, or replaced by text of equal length. The byte range is filled in last, because it
 * depends on the final length. A structural failure returns early and drops the partly built
 * string.
 */
#include "tools/sign/pdf/pdf_update.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <map>
#include <utility>

#include "base/text.h"
#include "tools/sign/pdf/page_frame.h"
#include "tools/sign/pdf/pdf_appearance.h"
#include "tools/sign/pdf/pdf_field_links.h"
#include "tools/sign/pdf/pdf_syntax.h"
#include "tools/sign/pdf/pdf_xref.h"

namespace signtool {
namespace {

// The widget's flags: Print (4) and Locked (128).
constexpr int kWidgetFlags = 132;

// The boxes of the widgets (form fields and signatures) that `page` shows.
std::vector<Box> WidgetBoxes(QPDFObjectHandle page) {
    std::vector<Box> boxes;
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return boxes;
    for (QPDFObjectHandle annot : annots.aitems()) {
        // Other annotations, such as links, do not count as occupied room.
        if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Widget")) continue;
        const std::optional<Box> box = BoxOf(annot.getKey("/Rect"));
        // A widget without area, such as the "[0 0 0 0]" of an invisible signature, blocks
        // nothing.
        if (box && !box->Empty()) boxes.push_back(*box);
    }
    return boxes;
}

// A visible signature's widget rectangle and its appearance, or an empty
// rectangle and none.
struct Placement {
    std::string rect = "[0 0 0 0]";
    std::string appearance;  // the stream object's body; empty for none
    int rotation = 0;
};

std::string RectText(const Box& box) {
    std::string text = "[";
    for (const double value : {box.left, box.bottom, box.right, box.top}) {
        // Only the opening bracket is there before the first number, so a blank goes before the
        // other three: "[36 36 219.5 90]".
        if (text.size() > 1) text += ' ';
        text += PdfNumber(value);
    }
    return text + "]";
}

// The rectangle stays in the page's own coordinates, while the appearance is laid out at the size
// the box has as shown; the frame's matrix and rotation connect the two on a turned page.
Placement Draw(const std::vector<std::string>& lines, const PageFrame& frame, const Box& user_box) {
    const Box shown = frame.ToShown(user_box);
    Placement placement;
    placement.rect = RectText(user_box);
    placement.appearance =
        AppearanceStream(lines, BoxSize{shown.Width(), shown.Height()}, frame.AppearanceMatrix());
    placement.rotation = frame.Rotation();
    return placement;
}

// A new box on `page`, clear of the widgets already there.
base::Result<Placement> PlaceNewBox(const PdfSource& source, QPDFObjectHandle page,
                                    const std::vector<std::string>& lines) {
    const PageFrame frame = PageFrame::Of(page);
    const BoxSize size = NaturalBoxSize(lines);
    const std::optional<Box> place = FreePlace(frame, size.width, size.height, WidgetBoxes(page));
    if (!place) {
        return base::Fail("cannot sign " + source.Path() + " with a visible signature: its first page has no free "
                          "room for the box among its form fields and signatures. Sign it without --visible, or into "
                          "a prepared field with --field NAME (--list-fields shows them).");
    }
    return Draw(lines, frame, *place);
}

// The prepared field's own rectangle, on the page that shows it.
base::Result<Placement> PlaceInField(const PdfSource& source, QPDF& qpdf, const SignatureFieldInfo& field,
                                     const std::vector<std::string>& lines) {
    QPDFObjectHandle widget = field.widget;
    const std::optional<Box> box = BoxOf(widget.getKey("/Rect"));
    // Page 0 has to be turned away here, since the lookup below subtracts one from the page number
    // to get an index.
    if (field.page == 0 || !box || box->Empty()) {
        return base::Fail("cannot sign " + source.Path() + " with a visible signature in the field “" +
                          base::Printable(field.name) + "”: it has no box on a page to draw in. Sign it without "
                          "--visible.");
    }
    const QPDFObjectHandle page =
        QPDFPageDocumentHelper(qpdf).getAllPages().at(static_cast<std::size_t>(field.page - 1)).getObjectHandle();
    return Draw(lines, PageFrame::Of(page), *box);
}

// The document's bytes with objects appended, each noted for the
// cross-reference section.
class UpdateWriter {
public:
    // Keeping the original bytes at the front makes every later length of the string an absolute
    // file offset, which is what cross-reference entries need.
    explicit UpdateWriter(const std::vector<std::uint8_t>& original)
        : file_(reinterpret_cast<const char*>(original.data()), original.size()) {
        // Objects start on a line of their own.
        if (!file_.empty() && file_.back() != '\n' && file_.back() != '\r') file_ += '\n';
    }

    std::string& File() { return file_; }
    std::vector<XrefEntry>& Entries() { return entries_; }

    void BeginObject(int number, int generation) {
        // The offset is taken before the header is added, so that it points at the first digit of
        // "25 0 obj".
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

// Writes the signature dictionary with zeros where the byte range and the
// signature go; notes in `prepared` where the signature goes, and returns
// where the byte range does.
std::size_t AppendSignatureDictionary(UpdateWriter& update, int number, const SignatureDictionary& signature,
                                      PreparedPdf& prepared) {
    std::string& file = update.File();
    update.BeginObject(number, 0);
    file += "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter " + signature.sub_filter;
    const std::pair<const char*, const std::string*> texts[] = {{"/Name", &signature.signer_name},
                                                                {"/Location", &signature.location},
                                                                {"/Reason", &signature.reason},
                                                                {"/ContactInfo", &signature.contact_info},
                                                                {"/M", &signature.date}};
    for (const auto& [key, text] : texts) {
        // PdfText escapes the value, so parentheses or non-ASCII letters in a name cannot break
        // the dictionary's syntax.
        if (!text->empty()) file += std::string(" ") + key + " " + PdfText(*text);
    }
    file += " /ByteRange ";
    // The position is kept because the real numbers are known only when the whole file has been
    // built.
    const std::size_t byte_range_at = file.size();
    file += ByteRangePlaceholder();
    file += "\n/Contents ";
    prepared.contents_begin = file.size();
    file += '<';
    // Each signature byte takes two hexadecimal digits: a capacity of 3 gives "<000000>", 8
    // characters with the brackets, from which Capacity() gets (8 - 2) / 2 = 3 again.
    file.append(2 * signature.capacity, '0');
    file += '>';
    prepared.contents_end = file.size();
    file += " >>";
    update.EndObject();
    return byte_range_at;
}

// The reason a document's structure cannot take the signature field, as
// the person reads it.
base::Failure Unfit(const PdfSource& source, const std::string& why) {
    return base::Failure{"cannot sign " + source.Path() + ": " + why +
                         ", so no signature field can be added. Rewrite it with `qpdf " + source.Path() +
                         " repaired.pdf` and sign that."};
}

// Indirect objects of the prepared field that the signature changes.
base::Result<QPDFObjectHandle> OwnObject(QPDFObjectHandle object, const std::string& name) {
    // An update replaces objects by number, so a dictionary written inline in another object
    // cannot be replaced by itself.
    if (!object.isIndirect()) return base::Fail("its field “" + base::Printable(name) + "” is not an object of its own");
    return object;
}

base::Result<PreparedPdf> BuildUpdate(PdfSource& source, const SignatureDictionary& signature,
                                      const std::optional<std::vector<std::string>>& visible_lines,
                                      const std::optional<SignatureFieldInfo>& field) {
    QPDF& qpdf = source.Document();
    QPDFObjectHandle trailer = qpdf.getTrailer();
    const bool visible = visible_lines.has_value();

    // New objects are numbered after every number the document uses.
    int next = trailer.getKey("/Size").isInteger() ? trailer.getKey("/Size").getIntValueAsInt() : 1;
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = qpdf.getXRefTable();
    // The map is ordered by object number, so its last key is the highest. With a /Size of 20 but
    // an object 24 in the table, numbering starts at 25, and no existing object is replaced by
    // accident.
    if (!xref.empty()) next = std::max(next, xref.rbegin()->first.getObj() + 1);
    const int signature_number = next++;
    // Zero marks a number that is not needed. Starting at 25, a new visible field uses 25, 26 and
    // 27 for signature, field and appearance; a prepared one uses 25 and 26.
    const int field_number = field ? 0 : next++;
    const int appearance_number = visible ? next++ : 0;

    UpdateWriter update(source.Bytes());
    PreparedPdf prepared;
    const std::size_t byte_range_at = AppendSignatureDictionary(update, signature_number, signature, prepared);
    FieldLinks links;
    std::map<int, std::string> added_keys;  // by object number: " /Key value" pairs to add to its dictionary
    if (field) {
        // The prepared field takes the signature as its value, and its widget
        // the appearance; both keep everything else the author gave them.
        base::Result<Placement> placed = visible ? PlaceInField(source, qpdf, *field, *visible_lines) : Placement{};
        if (!placed) return base::FailWith(placed.error());
        const Placement placement = std::move(*placed);
        base::Result<FieldLinks> marked = MarkSignedForm(qpdf, visible);
        if (!marked) return base::FailWith(Unfit(source, marked.error().text));
        links = std::move(*marked);
        const base::Result<QPDFObjectHandle> own_field = OwnObject(field->field, field->name);
        const base::Result<QPDFObjectHandle> own_widget = OwnObject(field->widget, field->name);
        // Reports the field's own failure first, and the widget's only when the field passed.
        if (!own_field || !own_widget) return base::FailWith(Unfit(source, (own_field ? own_widget : own_field).error().text));
        QPDFObjectHandle field_object = *own_field;
        QPDFObjectHandle widget = *own_widget;
        // Equal object numbers mean that field and widget are already one dictionary; otherwise
        // they are merged, so that the code below has a single object to change.
        if (widget.getObjGen() != field_object.getObjGen()) {
            const QPDFObjectHandle page =
                field->page == 0 ? QPDFObjectHandle::newNull()
                                 : QPDFPageDocumentHelper(qpdf)
                                       .getAllPages()
                                       .at(static_cast<std::size_t>(field->page - 1))
                                       .getObjectHandle();
            if (const base::Result<void> merged = MergeFieldWithWidget(field_object, widget, page, links, field->name);
                !merged)
                return base::FailWith(Unfit(source, merged.error().text));
            // From here on the widget's changes go to the merged object, the one that is written
            // out.
            widget = field_object;
        }
        // The keys point at objects that qpdf does not know yet, so they are
        // written as text: qpdf drops a key whose value it reads as null.
        field_object.removeKey("/V");
        // Removing the old key first keeps /V from appearing twice once the new text is inserted.
        added_keys[field_object.getObjGen().getObj()] += " /V " + PdfReference(signature_number);
        if (visible) {
            widget.removeKey("/AP");
            // Field and widget are one object by now, so this text joins the /V entry under the
            // same number: " /V 25 0 R /AP << /N 26 0 R >>".
            added_keys[widget.getObjGen().getObj()] += " /AP << /N " + PdfReference(appearance_number) + " >>";
            update.Object(appearance_number, 0, placement.appearance);
        }
        // Added keys reach the file only through the loop over the rewritten objects, so the field
        // has to be among them or its /V would be lost.
        links.rewritten.emplace(field_object.getObjGen().getObj(), field_object);
    } else {
        // There is a first page to take, as PdfSource accepts only documents with at least one.
        QPDFObjectHandle page = QPDFPageDocumentHelper(qpdf).getAllPages().front().getObjectHandle();
        // The place is found before the new field joins the page's widgets.
        base::Result<Placement> placed = visible ? PlaceNewBox(source, page, *visible_lines) : Placement{};
        if (!placed) return base::FailWith(placed.error());
        const Placement placement = std::move(*placed);
        // The new field's body is not written yet; the handle stands for its number, so that the
        // form and the page can refer to it.
        base::Result<FieldLinks> linked = LinkSignatureField(qpdf, page, qpdf.getObject(field_number, 0), visible);
        if (!linked) return base::FailWith(Unfit(source, linked.error().text));
        links = std::move(*linked);
        // The field is its own widget.
        std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + PdfText(links.field_name) + " /V " +
                             PdfReference(signature_number) + " /F " + std::to_string(kWidgetFlags) + " /P " +
                             page.unparse() + " /Rect " + placement.rect;
        if (visible) {
            widget += " /AP << /N " + PdfReference(appearance_number) + " >>";
            // An unturned page needs no /R, so the key is written only for a rotation other than
            // 0.
            if (placement.rotation != 0) widget += " /MK << /R " + std::to_string(placement.rotation) + " >>";
        }
        update.Object(field_number, 0, widget + " >>");
        if (visible) update.Object(appearance_number, 0, placement.appearance);
    }
    for (const auto& [number, object] : links.rewritten) {
        QPDFObjectHandle rewritten = object;
        // Resolving gives the object's content; a plain unparse of an indirect object would give
        // just its reference, such as "12 0 R".
        std::string body = rewritten.unparseResolved();
        if (const auto keys = added_keys.find(number); keys != added_keys.end()) {
            // The body ends in " >>", so the keys drop their leading blank and gain one at the
            // end: "<< /T (A) >>" with " /V 25 0 R" becomes "<< /T (A) /V 25 0 R >>".
            body.insert(body.size() - 2, keys->second.substr(1) + " ");  // before the closing ">>"
        }
        // Keeping the old number and generation lets every existing reference find the new version
        // of the object.
        update.Object(number, rewritten.getGeneration(), body);
    }

    TrailerLinks trailer_links;
    // For an indirect value unparse gives the reference, so the trailer points at the catalog by
    // number, whether or not this update rewrote it.
    trailer_links.root = trailer.getKey("/Root").unparse();
    if (trailer.getKey("/Info").isDictionary()) trailer_links.info = trailer.getKey("/Info").unparse();
    if (trailer.getKey("/ID").isArray()) trailer_links.id = trailer.getKey("/ID").unparse();
    trailer_links.prev = source.LastXrefOffset();
    // This check covers only what qpdf has read so far, so it comes after the last object has been
    // read and written out.
    if (const base::Result<void> intact = source.CheckNoRepairs(); !intact) return base::FailWith(intact.error());
    if (source.UsesXrefStream()) {
        // The stream is an object itself and takes a number before the size is set: if 28 is next,
        // the stream is 28 and the size 29, while a table would leave the size at 28.
        const int stream_number = next++;
        trailer_links.size = next;
        AppendXrefStream(update.File(), std::move(update.Entries()), stream_number, trailer_links);
    } else {
        trailer_links.size = next;
        AppendXrefTable(update.File(), std::move(update.Entries()), trailer_links);
    }

    // Text was only appended since the placeholder was noted, so contents_begin and contents_end
    // still fit the finished file.
    prepared.file = std::move(update.File());
    const std::string byte_range = ByteRangeText(prepared);
    // The padded text is exactly as long as its placeholder, so no recorded offset moves. In a
    // file of 50000 bytes with the placeholder from 30000 to 40000, the numbers are 0, 30000,
    // 40000 and 10000.
    prepared.file.replace(byte_range_at, byte_range.size(), byte_range);
    return prepared;
}

}  // namespace

base::Result<PreparedPdf> PrepareSignedUpdate(PdfSource& source, const SignatureDictionary& signature,
                                              const std::optional<std::vector<std::string>>& visible_lines,
                                              const std::optional<SignatureFieldInfo>& field) {
    // qpdf reports damage that it meets on the way by throwing.
    try {
        // qpdf reads objects as they are asked for, so damage can surface at many steps of the
        // build; one handler around all of it turns that into an ordinary failure naming the
        // document.
        return BuildUpdate(source, signature, visible_lines, field);
    } catch (const QPDFExc& failure) {
        return base::Fail("cannot sign " + source.Path() + ": it is damaged (" + failure.what() + ")");
    }
}

}  // namespace signtool
