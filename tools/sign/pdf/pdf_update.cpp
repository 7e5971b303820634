#include "tools/sign/pdf/pdf_update.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/sign/pdf/pdf_field_links.h"
#include "tools/sign/pdf/pdf_syntax.h"
#include "tools/sign/pdf/pdf_xref.h"

namespace signtool {
namespace {

// The widget's flags: Print (4) and Locked (128).
constexpr int kWidgetFlags = 132;
// Where a visible signature sits: this far from the lower-left corner.
constexpr double kCornerDistance = 36;

// The widget's rectangle on `page`: empty for an invisible signature, else a
// box of the appearance's size near the lower-left corner of the visible area.
std::string WidgetRect(QPDFObjectHandle page, const std::optional<SignatureAppearance>& look) {
    if (!look) return "[0 0 0 0]";
    QPDFObjectHandle box = QPDFPageObjectHelper(page).getCropBox();
    const QPDFObjectHandle::Rectangle area =
        box.isRectangle() ? box.getArrayAsRectangle() : QPDFObjectHandle::Rectangle(0, 0, 612, 792);
    const double left = std::min(area.llx, area.urx);
    const double bottom = std::min(area.lly, area.ury);
    // Keep the box on the page when the page is small.
    const double x = left + std::max(0.0, std::min(kCornerDistance, std::abs(area.urx - area.llx) - look->width));
    const double y = bottom + std::max(0.0, std::min(kCornerDistance, std::abs(area.ury - area.lly) - look->height));
    return std::string("[") + PdfNumber(x) + " " + PdfNumber(y) + " " + PdfNumber(x + look->width) + " " +
           PdfNumber(y + look->height) + "]";
}

// The document's bytes with objects appended, each noted for the
// cross-reference section.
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

// Writes the signature dictionary with zeros where the byte range and the
// signature go; notes in `prepared` where the signature goes, and returns
// where the byte range does.
std::size_t AppendSignatureDictionary(UpdateWriter& update, int number, const SignatureDictionary& signature,
                                      PreparedPdf& prepared) {
    std::string& file = update.File();
    update.BeginObject(number, 0);
    file += "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached";
    if (!signature.signer_name.empty()) file += " /Name " + PdfText(signature.signer_name);
    if (!signature.location.empty()) file += " /Location " + PdfText(signature.location);
    if (!signature.date.empty()) file += " /M " + PdfText(signature.date);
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
    return byte_range_at;
}

base::Result<PreparedPdf> BuildUpdate(PdfSource& source, const SignatureDictionary& signature,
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

    QPDFObjectHandle page = QPDFPageDocumentHelper(qpdf).getAllPages().front().getObjectHandle();
    const base::Result<FieldLinks> linked = LinkSignatureField(qpdf, page, qpdf.getObject(field_number, 0));
    if (!linked) {
        return base::Fail("cannot sign " + source.Path() + ": " + linked.error().text +
                          ", so no signature field can be added. Rewrite it with `qpdf " + source.Path() +
                          " repaired.pdf` and sign that.");
    }
    const FieldLinks& links = *linked;

    UpdateWriter update(source.Bytes());
    PreparedPdf prepared;
    const std::size_t byte_range_at = AppendSignatureDictionary(update, signature_number, signature, prepared);
    // The field is its own widget.
    std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + PdfText(links.field_name) + " /V " +
                         PdfReference(signature_number) + " /F " + std::to_string(kWidgetFlags) + " /P " +
                         page.unparse() + " /Rect " + WidgetRect(page, look);
    if (look) widget += " /AP << /N " + PdfReference(appearance_number) + " >>";
    update.Object(field_number, 0, widget + " >>");
    if (look) update.Object(appearance_number, 0, look->stream);
    for (const auto& [number, object] : links.rewritten) {
        QPDFObjectHandle rewritten = object;
        update.Object(number, rewritten.getGeneration(), rewritten.unparseResolved());
    }

    TrailerLinks trailer_links;
    trailer_links.root = trailer.getKey("/Root").unparse();
    if (trailer.getKey("/Info").isDictionary()) trailer_links.info = trailer.getKey("/Info").unparse();
    if (trailer.getKey("/ID").isArray()) trailer_links.id = trailer.getKey("/ID").unparse();
    trailer_links.prev = source.LastXrefOffset();
    if (const base::Result<void> intact = source.CheckNoRepairs(); !intact) return base::FailWith(intact.error());
    if (source.UsesXrefStream()) {
        const int stream_number = next++;
        trailer_links.size = next;
        AppendXrefStream(update.File(), std::move(update.Entries()), stream_number, trailer_links);
    } else {
        trailer_links.size = next;
        AppendXrefTable(update.File(), std::move(update.Entries()), trailer_links);
    }

    prepared.file = std::move(update.File());
    const std::string byte_range = ByteRangeText(prepared);
    prepared.file.replace(byte_range_at, byte_range.size(), byte_range);
    return prepared;
}

}  // namespace

base::Result<PreparedPdf> PrepareSignedUpdate(PdfSource& source, const SignatureDictionary& signature,
                                              const std::optional<SignatureAppearance>& look) {
    // qpdf reports damage that it meets on the way by throwing.
    try {
        return BuildUpdate(source, signature, look);
    } catch (const QPDFExc& failure) {
        return base::Fail("cannot sign " + source.Path() + ": it is damaged (" + failure.what() + ")");
    }
}

}  // namespace signtool
