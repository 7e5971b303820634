#pragma once
// The command line of quillstroke-sign.

#include <iosfwd>
#include <string>

#include "base/result.h"

namespace signtool {

struct Options {
    std::string file;      // the file to sign
    std::string output;    // the signature file (FILE.p7s), or with --pdf the signed PDF (FILE-signed.pdf)
    std::string broker;    // --broker; empty: beside this program, then PATH
    std::string cert;      // --cert: the thumbprint of the certificate to sign with (40 upper-case hex digits)
    bool pdf = false;      // --pdf: FILE is a PDF, signed inside it
    bool visible = false;  // --visible: the PDF signature gets an appearance on the first page
    bool force = false;    // replace an existing output file
    bool quiet = false;    // print nothing but errors
    bool trace = false;    // the broker writes each of its steps to standard error
    bool help = false;
    bool version = false;
};

// Reads the arguments (argv[1] on). Options may stand before or after FILE,
// as "--opt value" or "--opt=value"; "--" ends the options. Fails, saying
// why, for a command line that cannot be used. "--pdf FILE" names the file
// and signs it as a PDF.
base::Result<Options> ParseOptions(int argc, const char* const* argv);

void PrintUsage(std::ostream& out);

}  // namespace signtool
