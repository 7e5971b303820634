#pragma once
// A PDF document read for signing: its bytes exactly as they are on disk and
// qpdf's reading of them. Only documents that an incremental update can be
// appended to are accepted: a PDF from its first byte, ending with a
// cross-reference pointer, readable without repairs, not encrypted, with at
// least one page.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

#include "base/result.h"

namespace signtool {

class PdfSource {
public:
    // Reads `bytes`, the content of the file `path` (named in messages).
    // Fails saying what is wrong with the document and what to do.
    static base::Result<PdfSource> Open(const std::string& path, std::vector<std::uint8_t> bytes);

    PdfSource(PdfSource&&) noexcept = default;
    PdfSource& operator=(PdfSource&&) noexcept = default;
    ~PdfSource();

    const std::string& Path() const { return path_; }
    // The file's bytes; qpdf reads from this very buffer.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    QPDF& Document() { return *qpdf_; }

    // Where the last cross-reference section starts (the number after the
    // final "startxref"): the /Prev of an update.
    std::uint64_t LastXrefOffset() const { return last_xref_; }
    // True when that section is a cross-reference stream, so that an update
    // must be one too; false for a classic "xref" table.
    bool UsesXrefStream() const { return xref_stream_; }

    // Fails when qpdf has met damage while reading the objects asked for so
    // far (it reports it as a warning, and goes on with a guess).
    base::Result<void> CheckNoRepairs();

private:
    PdfSource() = default;
    base::Result<void> CheckReadable();

    std::string path_;
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<QPDF> qpdf_;
    std::uint64_t last_xref_ = 0;
    bool xref_stream_ = false;
};

}  // namespace signtool
