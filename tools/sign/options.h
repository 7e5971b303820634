#pragma once
// The command line of quillstroke-sign.

#include <iosfwd>
#include <optional>
#include <string>

namespace signtool {

struct Options {
    std::string file;      // the file to sign
    std::string output;    // the signature file; FILE.p7s unless --output
    std::string broker;    // --broker; empty: beside this program, then PATH
    bool force = false;    // replace an existing signature file
    bool quiet = false;    // print nothing but errors
    bool help = false;
    bool version = false;
};

// Reads the arguments (argv[1] on). Options may stand before or after FILE,
// as "--opt value" or "--opt=value"; "--" ends the options. Nothing, with a
// message in `error`, for a command line that cannot be used.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);

void PrintUsage(std::ostream& out);

}  // namespace signtool
