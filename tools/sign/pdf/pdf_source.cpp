#include "tools/sign/pdf/pdf_source.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace signtool {
namespace {

constexpr std::string_view kHeader = "%PDF-";
constexpr std::string_view kStartXref = "startxref";
constexpr std::string_view kEndOfFile = "%%EOF";
// How far from the end a reader looks for the final "startxref".
constexpr std::size_t kTailWindow = 1024;

bool IsPdfWhiteSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

std::string_view SkipWhiteSpace(std::string_view text) {
    while (!text.empty() && IsPdfWhiteSpace(text.front())) text.remove_prefix(1);
    return text;
}

std::string Rewrite(const std::string& path) {
    return "If it opens in a viewer, rewrite it with `qpdf " + path + " repaired.pdf` and sign that.";
}

// The offset after the final "startxref", from a tail that must read
// "startxref", the offset and "%%EOF" (white space around them allowed).
base::Result<std::uint64_t> FinalXrefOffset(const std::string& path, std::string_view text) {
    const std::string_view tail = text.substr(text.size() - std::min(text.size(), kTailWindow));
    const std::size_t keyword = tail.rfind(kStartXref);
    const auto damaged = [&] {
        return base::Fail("cannot sign " + path + ": it is truncated or damaged (it does not end with \"startxref\", "
                          "the offset of its cross-reference section and \"%%EOF\"). " + Rewrite(path));
    };
    if (keyword == std::string_view::npos) return damaged();
    std::string_view rest = SkipWhiteSpace(tail.substr(keyword + kStartXref.size()));
    std::uint64_t offset = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), offset);
    if (error != std::errc() || end == rest.data()) return damaged();
    rest = SkipWhiteSpace(rest.substr(static_cast<std::size_t>(end - rest.data())));
    if (!rest.starts_with(kEndOfFile) || !SkipWhiteSpace(rest.substr(kEndOfFile.size())).empty()) return damaged();
    if (offset >= text.size()) return damaged();
    return offset;
}

// Reads a decimal number at the start of `text` and what follows it.
std::optional<std::uint64_t> TakeNumber(std::string_view& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// True when "NUMBER GENERATION obj" of `object` begins at `offset` (white
// space before it allowed).
bool ObjectBeginsAt(std::string_view text, qpdf_offset_t offset, QPDFObjGen object) {
    if (offset <= 0 || static_cast<std::uint64_t>(offset) >= text.size()) return false;
    std::string_view rest = SkipWhiteSpace(text.substr(static_cast<std::size_t>(offset)));
    if (TakeNumber(rest) != static_cast<std::uint64_t>(object.getObj())) return false;
    if (rest.empty() || !IsPdfWhiteSpace(rest.front())) return false;
    rest = SkipWhiteSpace(rest);
    if (TakeNumber(rest) != static_cast<std::uint64_t>(object.getGen())) return false;
    return SkipWhiteSpace(rest).starts_with("obj");
}

// Every object that the cross-reference sections list as in use begins at
// its offset, or lies in an object stream that they list. qpdf reads an
// object only when it is asked for, so damage there would pass unseen, and
// the update would carry it into the signed document.
base::Result<void> CheckXrefEntries(const std::string& path, std::string_view text, QPDF& qpdf) {
    const std::map<QPDFObjGen, QPDFXRefEntry> table = qpdf.getXRefTable();
    for (const auto& [object, entry] : table) {
        std::string fault;
        if (entry.getType() == 1 && !ObjectBeginsAt(text, entry.getOffset(), object)) {
            fault = "its cross-reference section puts object " + object.unparse(' ') + " at offset " +
                    std::to_string(entry.getOffset()) + ", where that object does not begin";
        } else if (entry.getType() == 2) {
            const auto stream = table.find(QPDFObjGen(entry.getObjStreamNumber(), 0));
            if (stream == table.end() || stream->second.getType() != 1) {
                fault = "its cross-reference section puts object " + object.unparse(' ') + " in object stream " +
                        std::to_string(entry.getObjStreamNumber()) + ", which it does not list";
            }
        }
        if (!fault.empty()) return base::Fail("cannot sign " + path + ": it is damaged (" + fault + "). " + Rewrite(path));
    }
    return {};
}

}  // namespace

PdfSource::~PdfSource() = default;

base::Result<PdfSource> PdfSource::Open(const std::string& path, std::vector<std::uint8_t> bytes) {
    PdfSource source;
    source.path_ = path;
    source.bytes_ = std::move(bytes);
    const std::string_view text(reinterpret_cast<const char*>(source.bytes_.data()), source.bytes_.size());
    if (!text.starts_with(kHeader)) {
        return base::Fail("cannot sign " + path + " as a PDF: it is not a PDF (it does not begin with \"%PDF-\")");
    }
    const base::Result<std::uint64_t> last_xref = FinalXrefOffset(path, text);
    if (!last_xref) return base::FailWith(last_xref.error());
    source.last_xref_ = *last_xref;

    source.qpdf_ = std::make_unique<QPDF>();
    QPDF& qpdf = *source.qpdf_;
    qpdf.setSuppressWarnings(true);
    // A document that needs repairs is refused: an update is appended to the
    // file as it is, and would inherit its damage.
    qpdf.setAttemptRecovery(false);
    try {
        qpdf.processMemoryFile(path.c_str(), text.data(), text.size());
    } catch (const QPDFExc& failure) {
        if (failure.getErrorCode() == qpdf_e_password) {
            return base::Fail("cannot sign " + path + ": it is encrypted with a password. Remove the encryption "
                              "first (`qpdf --password=PASSWORD --decrypt " + path + " plain.pdf`) and sign that.");
        }
        return base::Fail("cannot sign " + path + ": it is not a readable PDF (" + failure.what() + "). " +
                          Rewrite(path));
    }
    if (qpdf.isEncrypted()) {
        // Strings of the update would have to be encrypted as the document's
        // are; signing an encrypted document is not supported.
        return base::Fail("cannot sign " + path + ": it is encrypted. Remove the encryption first (`qpdf --decrypt " +
                          path + " plain.pdf`) and sign that.");
    }
    const bool table = SkipWhiteSpace(text.substr(source.last_xref_)).starts_with("xref");
    source.xref_stream_ = qpdf.getTrailer().getKey("/Type").isNameAndEquals("/XRef");
    if (table == source.xref_stream_) {
        return base::Fail("cannot sign " + path + ": its final \"startxref\" does not point at its cross-reference "
                          "section. " + Rewrite(path));
    }
    try {
        if (const base::Result<void> listed = CheckXrefEntries(path, text, qpdf); !listed)
            return base::FailWith(listed.error());
    } catch (const std::runtime_error& failure) {
        return base::Fail("cannot sign " + path + ": it is damaged (" + failure.what() + "). " + Rewrite(path));
    }
    if (const base::Result<void> readable = source.CheckReadable(); !readable) {
        return base::FailWith(readable.error());
    }
    return source;
}

base::Result<void> PdfSource::CheckReadable() {
    try {
        if (!qpdf_->getRoot().isDictionary()) {
            return base::Fail("cannot sign " + path_ + ": it has no document catalog. " + Rewrite(path_));
        }
        if (QPDFPageDocumentHelper(*qpdf_).getAllPages().empty()) {
            return base::Fail("cannot sign " + path_ +
                              ": it has no pages, so there is no page to put the signature on");
        }
    } catch (const std::runtime_error& failure) {
        // QPDFExc for damage, and a plain runtime_error for a limit that qpdf
        // meets while it reads the page tree (an object number at the end of
        // its range, for one).
        return base::Fail("cannot sign " + path_ + ": it is damaged (" + failure.what() + "). " + Rewrite(path_));
    }
    return CheckNoRepairs();
}

base::Result<void> PdfSource::CheckNoRepairs() {
    if (!qpdf_->anyWarnings()) return {};
    const std::vector<QPDFExc> warnings = qpdf_->getWarnings();
    return base::Fail("cannot sign " + path_ + ": it is damaged (" + std::string(warnings.front().what()) + "). " +
                      Rewrite(path_));
}

}  // namespace signtool
