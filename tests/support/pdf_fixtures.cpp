/*
 * Makes PDF documents in memory with qpdf, reads forms and signatures back from files, and runs
 * outside checkers on them. The makers fill a QPDF object, finish all changes to it, set up a
 * QPDFWriter and let Written turn it into bytes. The readers open the file anew at each call and
 * walk the form's top-level /Fields array without descending into child fields. ReadSignature also
 * needs the raw file bytes, since a signature covers those and not qpdf's parsed objects.
 */
#include "tests/support/pdf_fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fstream>
#include <iterator>
#include <vector>

namespace qs_test {
namespace {

void PagesDocument(QPDF& pdf, int pages) {
    pdf.emptyPDF();
    // One indirect font object, which the resources of each page refer to.
    QPDFObjectHandle font =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFPageDocumentHelper helper(pdf);
    for (int n = 1; n <= pages; ++n) {
        QPDFObjectHandle page =
            pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(
                                         &pdf, "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(n) + ") Tj ET\n"));
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        page.replaceKey("/Resources", resources);
        // False appends the page at the end, so page n shows the number n.
        helper.addPage(QPDFPageObjectHelper(page), false);
    }
}

// Options such as linearization must be set on `writer` before this call, and the buffer can be
// fetched only after write(). The string takes an explicit size because PDF bytes may include NUL.
std::string Written(QPDFWriter& writer) {
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Field and widget are one merged dictionary, so the same indirect object goes into both /Annots
// and /Fields, and a change made through one is seen through the other. The document must already
// have a page.
void AddForm(QPDF& pdf) {
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
    QPDFObjectHandle text = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Remark) /V (none) /Rect [72 600 272 620] /F 4 >>"));
    text.replaceKey("/P", page);
    QPDFObjectHandle annots = pdf.makeIndirectObject(QPDFObjectHandle::newArray({text}));
    page.replaceKey("/Annots", annots);
    QPDFObjectHandle fields = pdf.makeIndirectObject(QPDFObjectHandle::newArray({text}));
    QPDFObjectHandle form = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    form.replaceKey("/Fields", fields);
    form.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
    pdf.getRoot().replaceKey("/AcroForm", form);
}

}  // namespace

std::string MakePdf(const PdfShape& shape) {
    QPDF pdf;
    PagesDocument(pdf, shape.pages);
    if (shape.form) AddForm(pdf);
    // Without a rotation the page gets no /Rotate key at all, rather than one of 0.
    if (shape.rotate != 0) {
        QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().replaceKey(
            "/Rotate", QPDFObjectHandle::newInteger(shape.rotate));
    }
    QPDFWriter writer(pdf);
    // Generating object streams makes qpdf write a cross-reference stream as well, because a
    // classic table cannot point into object streams.
    writer.setObjectStreamMode(shape.xref == Xref::kStreams ? qpdf_o_generate : qpdf_o_disable);
    writer.setLinearization(shape.linearized);
    return Written(writer);
}

std::string MakePdfFromJson(const std::string& json_path) {
    QPDF pdf;
    pdf.createFromJSON(json_path);
    QPDFWriter writer(pdf);
    return Written(writer);
}

std::string MakeEncryptedPdf(const char* user_password) {
    QPDF pdf;
    PagesDocument(pdf, 1);
    QPDFWriter writer(pdf);
    // The flags grant every permission, full printing included, and the last one encrypts the
    // metadata too.
    writer.setR6EncryptionParameters(user_password, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    return Written(writer);
}

std::vector<SignatureField> SignatureFields(const std::string& pdf_path) {
    QPDF pdf;
    pdf.processFile(pdf_path.c_str());
    std::vector<SignatureField> found;
    for (QPDFObjectHandle field : pdf.getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
        if (!field.getKey("/FT").isNameAndEquals("/Sig")) continue;
        QPDFObjectHandle value = field.getKey("/V");
        // Text is converted to UTF-8 from whichever encoding the PDF string uses. A missing entry
        // or one of another type reads as "". Names, read below, keep their leading slash.
        const auto text = [](QPDFObjectHandle object) { return object.isString() ? object.getUTF8Value() : ""; };
        const auto name = [](QPDFObjectHandle object) { return object.isName() ? object.getName() : ""; };
        SignatureField out;
        out.field_name = text(field.getKey("/T"));
        out.filter = name(value.getKey("/Filter"));
        out.sub_filter = name(value.getKey("/SubFilter"));
        out.name = text(value.getKey("/Name"));
        out.location = text(value.getKey("/Location"));
        out.date = text(value.getKey("/M"));
        out.reason = text(value.getKey("/Reason"));
        out.contact_info = text(value.getKey("/ContactInfo"));
        // Keeps the string's bytes undecoded: an "é" stored as FE FF 00 E9 stays those four bytes
        // here, while `text` gives C3 A9.
        const auto bytes = [](QPDFObjectHandle object) { return object.isString() ? object.getStringValue() : ""; };
        out.location_bytes = bytes(value.getKey("/Location"));
        out.reason_bytes = bytes(value.getKey("/Reason"));
        // Tells a missing /Reason from an empty one, since both leave `reason` empty.
        out.has_reason = value.hasKey("/Reason");
        const QPDFObjectHandle::Rectangle rect = field.getKey("/Rect").getArrayAsRectangle();
        out.width = rect.urx - rect.llx;
        out.height = rect.ury - rect.lly;
        QPDFObjectHandle appearances = field.getKey("/AP");
        QPDFObjectHandle normal = appearances.isDictionary() ? appearances.getKey("/N") : QPDFObjectHandle::newNull();
        // /N may also be a dictionary of several states; `appearance` then stays empty. The stream
        // data is taken with its filters decoded.
        if (normal.isStream()) {
            const std::shared_ptr<Buffer> data = normal.getStreamData();
            out.appearance.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
        found.push_back(out);
    }
    return found;
}

FormFacts ReadForm(const std::string& pdf_path) {
    QPDF pdf;
    pdf.processFile(pdf_path.c_str());
    FormFacts facts;
    for (QPDFObjectHandle field : pdf.getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
        // A field without a name still adds "", so positions in the list match those in /Fields.
        facts.field_names.push_back(field.getKey("/T").isString() ? field.getKey("/T").getUTF8Value() : "");
    }
    QPDFObjectHandle annots = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().getKey("/Annots");
    facts.first_page_annotations = annots.isArray() ? annots.getArrayNItems() : 0;
    return facts;
}

SignedPieces ReadSignature(const std::string& pdf_path, int index) {
    QPDF pdf;
    pdf.processFile(pdf_path.c_str());
    const std::string file = FileText(pdf_path);
    int seen = 0;
    for (QPDFObjectHandle field : pdf.getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
        QPDFObjectHandle value = field.getKey("/V");
        // `seen` goes up only when the tests before it pass, so unsigned fields do not count. With
        // index 1 the first signed field is passed over (0 != 1) and the second is taken.
        if (!value.isDictionary() || !value.getKey("/Contents").isString() || seen++ != index) continue;
        const std::string contents = value.getKey("/Contents").getStringValue();
        // The DER length: its first element's header says how long it is.
        std::size_t length = contents.size();
        const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(contents.at(at)); };
        // Long form: the low seven bits of the second byte say how many length bytes follow,
        // highest first. For 30 82 01 0A that is 2 bytes with the value 266, so the element takes
        // 2 + 2 + 266 = 270 bytes.
        if (contents.size() > 2 && byte(1) > 0x80) {
            const std::size_t octets = byte(1) & 0x7F;
            std::size_t body = 0;
            for (std::size_t i = 0; i < octets; ++i) body = (body << 8) | byte(2 + i);
            length = 2 + octets + body;
        } else if (contents.size() > 2) {
            // Short form: the second byte is the length itself, so 30 05 starts an element of 7
            // bytes.
            length = 2 + byte(1);
        }
        SignedPieces pieces;
        pieces.cms.assign(contents.begin(), contents.begin() + static_cast<std::ptrdiff_t>(length));
        std::vector<long long> range;
        for (QPDFObjectHandle number : value.getKey("/ByteRange").aitems()) range.push_back(number.getIntValue());
        // The numbers are pairs of offset and length. [0 100 300 50] joins bytes 0 to 99 with 300
        // to 349 and leaves out the gap between, where the signature itself is stored.
        for (std::size_t i = 0; i + 1 < range.size(); i += 2) {
            pieces.content += file.substr(static_cast<std::size_t>(range[i]), static_cast<std::size_t>(range[i + 1]));
        }
        return pieces;
    }
    // Fewer than index + 1 signed fields: both pieces come back empty.
    return {};
}

ProgramRun Pdfsig(const std::string& pdf, const std::string& nss_dir) {
    if (nss_dir.empty()) return RunProgram({"pdfsig", pdf});
    // The "sql:" prefix tells NSS that the folder holds its SQLite form of database.
    return RunProgram({"pdfsig", "-nssdir", "sql:" + nss_dir, pdf});
}

ProgramRun QpdfCheck(const std::string& pdf) { return RunProgram({"qpdf", "--check", pdf}); }

ProgramRun MutoolVerify(const std::string& pdf) { return RunProgram({"mutool", "sign", "-v", pdf}); }

int Occurrences(const std::string& text, const std::string& piece) {
    int count = 0;
    // The search goes on after the end of each match, so overlaps are not counted: "aa" occurs
    // once in "aaa" and twice in "aaaa".
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

}  // namespace qs_test
