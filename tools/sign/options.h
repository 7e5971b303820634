#pragma once
// The command line of quillstroke-sign.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace signtool {

// The form of a PDF signature: a PAdES baseline signature (CAdES, SHA-256,
// ETSI.CAdES.detached), or what a viewer's signing plug-in makes
// (PKCS #7, SHA-1, adbe.pkcs7.detached).
enum class PdfProfile { kPades, kLegacy };

struct Options {
    std::vector<std::string> files;  // the files to sign, in the order given
    std::string output;      // --output: where the one file's signature (or signed PDF) goes; empty: the usual name
    std::string output_dir;  // --output-dir: the folder that every output goes to; empty: beside each file
    std::string broker;    // --broker; empty: beside this program, then PATH
    std::string cert;      // --cert: the thumbprint of the certificate to sign with (40 upper-case hex digits)
    bool pdf = false;      // --pdf: FILE is a PDF, signed inside it
    bool visible = false;  // --visible: the PDF signature gets an appearance
    PdfProfile profile = PdfProfile::kPades;  // --profile
    // --reason, --location, --contact: texts of the PDF signature (UTF-8).
    std::optional<std::string> reason;
    std::optional<std::string> location;
    std::optional<std::string> contact;
    std::string field;         // --field: the document's empty signature field to sign; empty for a new one
    bool list_fields = false;  // --list-fields: show the PDF's signature fields, sign nothing
    std::string timestamp_url;  // --timestamp: the time-stamp authority; empty for the default
    bool no_timestamp = false;  // --no-timestamp: none, whatever the default
    bool force = false;    // replace an existing output file
    bool quiet = false;    // print nothing but errors
    bool trace = false;    // the broker writes each of its steps to standard error
    bool help = false;
    bool version = false;
};

// Reads the arguments (argv[1] on). Options may stand before or after the
// files, as "--opt value" or "--opt=value"; "--" ends the options. Fails,
// saying why, for a command line that cannot be used. "--pdf FILE" names a
// file and signs every file as a PDF.
base::Result<Options> ParseOptions(int argc, const char* const* argv);

// Where the signature of `file` goes: --output, else FILE.p7s (with --pdf
// FILE-signed.pdf), beside the file or in --output-dir.
std::string OutputFor(const Options& options, const std::string& file);

void PrintUsage(std::ostream& out);

}  // namespace signtool
