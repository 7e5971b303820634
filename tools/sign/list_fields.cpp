/*
 * Prints the signature fields of each PDF in turn on standard output. ListFields hands each file
 * to ListOne, which reads and parses the document before it prints anything, so a file that cannot
 * be read leaves only a line on standard error. Such a failure does not end the loop; it only
 * changes the exit status.
 */
#include "tools/sign/list_fields.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <quillstroke/broker_client.h>
#include "base/text.h"
#include "tools/sign/batch.h"
#include "tools/sign/files.h"
#include "tools/sign/pdf/pdf_source.h"
#include "tools/sign/pdf/signature_fields.h"

namespace signtool {
namespace {

// The fields of one PDF, or why it cannot be read.
base::Result<void> ListOne(const std::string& file, bool titled) {
    base::Result<std::vector<std::uint8_t>> document = ReadDocument(file, quillstroke::kMaxSignCertBytes);
    if (!document) return base::FailWith(document.error());
    base::Result<PdfSource> pdf = PdfSource::Open(file, std::move(*document));
    if (!pdf) return base::FailWith(pdf.error());
    const std::vector<SignatureFieldInfo> fields = ListSignatureFields(pdf->Document());
    if (titled) std::cout << "\n";
    if (fields.empty()) {
        std::cout << file << " has no signature fields.\n";
        return {};
    }
    std::cout << "Signature fields of " << file << ":\n";
    for (const SignatureFieldInfo& field : fields) {
        std::string page = field.page > 0 ? "page " + std::to_string(field.page) : "no page";
        // Pads the page column to nine characters: "page 3" gets three blanks. The maximum keeps
        // resize from cutting a longer text short.
        page.resize(std::max<std::size_t>(page.size(), 9), ' ');
        std::cout << "  " << page << (field.is_signed ? "signed  " : "empty   ") << base::Printable(field.name)
                  << "\n";
    }
    return {};
}

}  // namespace

int ListFields(const Options& options) {
    bool all = true;
    bool first = true;
    for (const std::string& file : options.files) {
        // Several files are set apart by a blank line.
        const base::Result<void> listed = ListOne(file, !first);
        std::cout.flush();
        if (!listed) {
            std::cerr << "quillstroke-sign: " << listed.error().text << "\n";
            all = false;
        } else {
            // Only a listing that was printed counts, so a failed first file does not put a blank
            // line at the top of the output.
            first = false;
        }
    }
    return all ? kSigned : kFailed;
}

}  // namespace signtool
