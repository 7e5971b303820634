// Runs arbitrary bytes down the road that quillstroke-sign --pdf takes
// before and after the broker signs: read the document, add the signature
// field and the update, cut out the bytes to sign, put a signature in, and
// checks that:
//  - the update is appended: the signed file begins with the document's own
//    bytes, unchanged;
//  - the bytes to sign are the whole file but the placeholder, which holds at
//    least the room asked for;
//  - the signed file reads again, its first page and its form list the new
//    signature field, whose value holds the signature; and it takes a
//    further signature the same way.
// A document that is refused (a failure, with its reason) is no fault; any
// other way out, and any mismatch, aborts.
//
// Built with GCC (clang 14 cannot compile qpdf's headers) and run by
// fuzz/mutation_driver.cpp; the same file links with libFuzzer as it is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/result.h"
#include "tools/sign/pdf/pdf_source.h"
#include "tools/sign/pdf/pdf_update.h"
#include "tools/sign/pdf/signature_slot.h"

extern "C" size_t LLVMFuzzerMutate(std::uint8_t* data, size_t size, size_t max_size);

namespace {

constexpr std::size_t kCapacity = 2048;

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "pdf_update_fuzz: %s\n", what.c_str());
    std::abort();
}

// Whether `field` is a signature field whose value holds a signature that
// begins with kCapacity bytes `marker`.
bool HoldsSignature(QPDFObjectHandle field, char marker) {
    if (!field.isDictionary()) return false;
    QPDFObjectHandle contents = field.getKey("/V").isDictionary() ? field.getKey("/V").getKey("/Contents")
                                                                  : QPDFObjectHandle::newNull();
    return field.getKey("/FT").isNameAndEquals("/Sig") && contents.isString() &&
           contents.getStringValue().starts_with(std::string(kCapacity, marker));
}

bool ListsSignature(QPDFObjectHandle array, char marker) {
    if (!array.isArray()) return false;
    for (QPDFObjectHandle item : array.aitems()) {
        if (HoldsSignature(item, marker)) return true;
    }
    return false;
}

// Signs `bytes` with a signature of kCapacity bytes `marker`, checks the
// result, and (with `again`) signs the result once more. Returns at once
// when the document is refused.
void SignOnce(std::vector<std::uint8_t> bytes, bool visible, char marker, bool again) {
    const std::vector<std::uint8_t> original = bytes;
    base::Result<signtool::PdfSource> source = signtool::PdfSource::Open("input.pdf", std::move(bytes));
    if (!source) return;
    std::optional<std::vector<std::string>> lines;
    if (visible) lines = std::vector<std::string>{"Signed by: Zoë Signer", "Location: (here)", "Date: today"};
    const signtool::SignatureDictionary signature{.sub_filter = signtool::kCadesDetached,
                                                  .signer_name = "Zoë (Signer)",
                                                  .location = "Zürich \\ here",
                                                  .reason = "Approved ✓",
                                                  .contact_info = "zoe@example.org",
                                                  .date = "D:20240102030405Z",
                                                  .capacity = kCapacity};
    base::Result<signtool::PreparedPdf> signed_update =
        signtool::PrepareSignedUpdate(*source, signature, lines, std::nullopt);
    if (!signed_update) return;
    signtool::PreparedPdf& prepared = *signed_update;

    const std::string_view file(prepared.file);
    if (file.size() < original.size() ||
        file.substr(0, original.size()) != std::string_view(reinterpret_cast<const char*>(original.data()),
                                                            original.size())) {
        Fault("the signed file does not begin with the document's own bytes");
    }
    if (prepared.contents_begin < original.size() || prepared.contents_end > file.size() ||
        prepared.contents_begin + 2 > prepared.contents_end || prepared.Capacity() < kCapacity) {
        Fault("the placeholder lies outside the update or is too small");
    }
    const std::vector<std::uint8_t> covered = signtool::BytesToSign(prepared);
    if (covered.size() != file.size() - (prepared.contents_end - prepared.contents_begin)) {
        Fault("the bytes to sign are not the file without its placeholder");
    }
    const std::vector<std::uint8_t> signature_bytes(kCapacity, static_cast<std::uint8_t>(marker));
    if (!signtool::EmbedSignature(prepared, signature_bytes)) return;

    std::vector<std::uint8_t> signed_bytes(prepared.file.begin(), prepared.file.end());
    base::Result<signtool::PdfSource> reread = signtool::PdfSource::Open("signed.pdf", signed_bytes);
    if (!reread) Fault("the signed file cannot be read again: " + reread.error().text);
    QPDF& qpdf = reread->Document();
    QPDFObjectHandle page = QPDFPageDocumentHelper(qpdf).getAllPages().front().getObjectHandle();
    if (!ListsSignature(page.getKey("/Annots"), marker)) Fault("the first page does not show the new signature");
    if (!ListsSignature(qpdf.getRoot().getKey("/AcroForm").getKey("/Fields"), marker)) {
        Fault("the form does not list the new signature");
    }
    if (again) SignOnce(std::move(signed_bytes), !visible, static_cast<char>(marker ^ 0xFF), false);
}

// The length of the run of decimal digits at `at`, at most `limit` on.
std::size_t Digits(std::string_view text, std::size_t at, std::size_t limit) {
    std::size_t end = at;
    while (end < limit && text[end] >= '0' && text[end] <= '9') ++end;
    return end - at;
}

// Where each object begins, by number ("N G obj" at the start of a line
// before `end`; the last one for a number counts; 0 for none): where a
// rebuilt cross-reference table points.
std::vector<std::size_t> ObjectOffsets(std::string_view text, std::size_t end) {
    std::vector<std::size_t> offsets;
    for (std::size_t line = 0; line < end;) {
        const std::size_t number_length = Digits(text, line, end);
        const std::size_t generation_at = line + number_length + 1;
        const std::size_t generation_length = generation_at < end ? Digits(text, generation_at, end) : 0;
        if (number_length > 0 && number_length <= 5 && text[line + number_length] == ' ' && generation_length > 0 &&
            text.substr(generation_at + generation_length, 4) == " obj") {
            const std::size_t number = std::stoul(std::string(text.substr(line, number_length)));
            if (offsets.size() <= number) offsets.resize(number + 1, 0);
            offsets[number] = line;
        }
        const std::size_t line_end = text.find('\n', line);
        if (line_end == std::string_view::npos) break;
        line = line_end + 1;
    }
    return offsets;
}

// The document with its last classic cross-reference table and trailer made
// again from where its objects now are, so that a mutation that moved them
// still reads without repairs; unchanged when it has no such table.
std::string RebuildXref(std::string text) {
    const std::size_t xref = text.rfind("\nxref");
    const std::size_t trailer = text.rfind("trailer");
    const std::size_t startxref = text.rfind("startxref");
    if (xref == std::string::npos || trailer == std::string::npos || startxref == std::string::npos ||
        !(xref < trailer && trailer < startxref)) {
        return text;
    }
    std::string dictionary = text.substr(trailer + 7, startxref - trailer - 7);
    // The table lists every object, so no earlier section is needed.
    for (std::size_t prev; (prev = dictionary.find("/Prev ")) != std::string::npos;) dictionary[prev + 5] = '_';
    const std::vector<std::size_t> offsets = ObjectOffsets(text, xref + 1);
    std::string rebuilt = text.substr(0, xref + 1);
    const std::size_t table = rebuilt.size();
    rebuilt += "xref\n0 " + std::to_string(std::max<std::size_t>(offsets.size(), 1)) + "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t number = 1; number < offsets.size(); ++number) {
        std::snprintf(entry, sizeof entry, "%010zu %05d %c \n", offsets[number], offsets[number] ? 0 : 65535,
                      offsets[number] ? 'n' : 'f');
        rebuilt += entry;
    }
    rebuilt += "trailer" + dictionary + "startxref\n" + std::to_string(table) + "\n%%EOF\n";
    return rebuilt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SignOnce(std::vector<std::uint8_t>(data, data + size), size % 2 == 1, '\xA5', true);
    return 0;
}

// The byte-level mutation; then, three times in four, what a reader needs to
// get past the refusal of damaged files: the cross-reference table made again
// to match where the objects now are, or (for a cross-reference stream, which
// is not made again) the document's final "startxref" put back when the
// mutation damaged it.
extern "C" size_t LLVMFuzzerCustomMutator(std::uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    const std::string_view before(reinterpret_cast<const char*>(data), size);
    const std::size_t tail_at = before.rfind("startxref");
    const std::string tail(tail_at == std::string_view::npos ? std::string_view() : before.substr(tail_at));
    size = LLVMFuzzerMutate(data, size, max_size);
    if (seed % 4 == 0) return size;
    std::string mutant(reinterpret_cast<const char*>(data), size);
    const std::string rebuilt = RebuildXref(mutant);
    if (rebuilt != mutant) {
        mutant = rebuilt;
    } else if (!tail.empty() && !mutant.ends_with(tail)) {
        mutant += "\n" + tail;
    }
    if (mutant.size() > max_size) return size;
    std::copy(mutant.begin(), mutant.end(), data);
    return mutant.size();
}
