#include "tests/support/pdf_fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <vector>

namespace qs_test {
namespace {

void PagesDocument(QPDF& pdf, int pages) {
    pdf.emptyPDF();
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
        helper.addPage(QPDFPageObjectHelper(page), false);
    }
}

std::string Written(QPDFWriter& writer) {
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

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
    QPDFWriter writer(pdf);
    writer.setObjectStreamMode(shape.xref == Xref::kStreams ? qpdf_o_generate : qpdf_o_disable);
    writer.setLinearization(shape.linearized);
    return Written(writer);
}

std::string MakeEncryptedPdf(const char* user_password) {
    QPDF pdf;
    PagesDocument(pdf, 1);
    QPDFWriter writer(pdf);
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
        const auto text = [](QPDFObjectHandle object) { return object.isString() ? object.getUTF8Value() : ""; };
        const auto name = [](QPDFObjectHandle object) { return object.isName() ? object.getName() : ""; };
        SignatureField out;
        out.field_name = text(field.getKey("/T"));
        out.filter = name(value.getKey("/Filter"));
        out.sub_filter = name(value.getKey("/SubFilter"));
        out.name = text(value.getKey("/Name"));
        out.location = text(value.getKey("/Location"));
        out.date = text(value.getKey("/M"));
        out.has_reason = value.hasKey("/Reason");
        const QPDFObjectHandle::Rectangle rect = field.getKey("/Rect").getArrayAsRectangle();
        out.width = rect.urx - rect.llx;
        out.height = rect.ury - rect.lly;
        QPDFObjectHandle appearances = field.getKey("/AP");
        QPDFObjectHandle normal = appearances.isDictionary() ? appearances.getKey("/N") : QPDFObjectHandle::newNull();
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
        facts.field_names.push_back(field.getKey("/T").isString() ? field.getKey("/T").getUTF8Value() : "");
    }
    QPDFObjectHandle annots = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().getKey("/Annots");
    facts.first_page_annotations = annots.isArray() ? annots.getArrayNItems() : 0;
    return facts;
}

ProgramRun Pdfsig(const std::string& pdf, const std::string& nss_dir) {
    if (nss_dir.empty()) return RunProgram({"pdfsig", pdf});
    return RunProgram({"pdfsig", "-nssdir", "sql:" + nss_dir, pdf});
}

ProgramRun QpdfCheck(const std::string& pdf) { return RunProgram({"qpdf", "--check", pdf}); }

int Occurrences(const std::string& text, const std::string& piece) {
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

}  // namespace qs_test
