/*
 * Turns the command line into an Options value and works out each output's path from it.
 * ParseOptions walks the arguments once; values that need a check go through the small Take
 * functions, which store them or return the message to show. Options may come in any order, so
 * conflicts between them are judged only after the last argument. OutputFor then relies on those
 * checks having passed.
 */
#include "tools/sign/options.h"

#include <ostream>
#include <string_view>

#include "base/option_scanner.h"
#include "base/text.h"
#include "tools/sign/timestamp/timestamp_request.h"

namespace signtool {

// ParseOptions does not consult this text: a new option has to be added here by hand, as well as
// to the parser's branches and to its list of words for suggestions.
void PrintUsage(std::ostream& out) {
    out << "Usage: quillstroke-sign [OPTIONS] FILE...\n"
           "       quillstroke-sign --pdf IN.pdf [MORE.pdf...] [--output OUT.pdf] [--visible] [OPTIONS]\n"
           "       quillstroke-sign --list-fields IN.pdf [MORE.pdf...]\n"
           "\n"
           "Signs FILE with your certificate through the Quillstroke broker and writes the\n"
           "detached PKCS #7 signature (DER) to FILE.p7s.\n"
           "\n"
           "With --pdf it signs the PDF the way a viewer's signing plug-in does: it appends\n"
           "a signature to IN.pdf (an incremental update; the original bytes stay as they\n"
           "are) and writes the signed document to IN-signed.pdf. By default the signature\n"
           "is a PAdES baseline signature (ETSI.CAdES.detached, SHA-256).\n"
           "\n"
           "Several files are signed in one run: the certificate is chosen once, a token's\n"
           "PIN is asked once, and a file that cannot be signed is named and passed over.\n"
           "Every output is checked before the first signature. Ctrl-C stops after the\n"
           "file being signed.\n"
           "\n"
           "  --output FILE   write the signature (or the signed PDF) to FILE (one file only)\n"
           "  --output-dir DIR\n"
           "                  write every signature (or signed PDF) into DIR, under its\n"
           "                  usual name\n"
           "  --cert THUMBPRINT\n"
           "                  sign with this certificate, without asking (its SHA-1\n"
           "                  thumbprint, as `quillstroke-store list` shows it; the same as\n"
           "                  QUILLSTROKE_SIGNER_CERT=THUMBPRINT)\n"
           "  --force         replace an existing output file\n"
           "  --timestamp URL add a time-stamp from this RFC 3161 authority (http or\n"
           "                  https) to the signature; default: QUILLSTROKE_TIMESTAMP_URL\n"
           "  --no-timestamp  add no time-stamp, whatever QUILLSTROKE_TIMESTAMP_URL says\n"
           "  --pdf IN.pdf    sign IN.pdf inside the document\n"
           "  --profile pades|legacy\n"
           "                  with --pdf: pades (the default) makes a PAdES baseline\n"
           "                  signature; legacy makes what a viewer's signing plug-in\n"
           "                  makes (adbe.pkcs7.detached, SHA-1), for old readers;\n"
           "                  with QUILLSTROKE_SIGNATURE_FORM=pkcs7-sha256, the same\n"
           "                  with SHA-256\n"
           "  --reason TEXT, --location TEXT, --contact TEXT\n"
           "                  with --pdf: why, where (in place of the signing component's\n"
           "                  location) and how to reach the signer, written into the\n"
           "                  signature\n"
           "  --field NAME    with --pdf: sign each document's empty signature field NAME,\n"
           "                  where its author placed it (default: a new field); a PDF\n"
           "                  without it is passed over\n"
           "  --list-fields   show the signature fields of each PDF (name, page, empty or\n"
           "                  signed) and sign nothing\n"
           "  --visible       with --pdf: show the signer, location and time in a box: in\n"
           "                  the field's rectangle with --field, else at the lower left of\n"
           "                  the first page (default: an invisible signature)\n"
           "  --broker PATH   the broker program (default: quillstroke-broker beside this\n"
           "                  program, else on PATH)\n"
           "  --quiet         print nothing but errors\n"
           "  --trace         show each step of the broker on standard error (the same as\n"
           "                  QUILLSTROKE_TRACE=stderr)\n"
           "  --help          show this text\n"
           "  --version       show the version\n"
           "\n"
           "The broker signs with a certificate of your store, which has three sources, in\n"
           "this order:\n"
           "  - a folder of certificate files: $QUILLSTROKE_STORE, default\n"
           "    ~/.local/share/quillstroke/my (add yours with `quillstroke-store import FILE`);\n"
           "  - an NSS database: $QUILLSTROKE_NSSDB, default ~/.pki/nssdb (asks for its\n"
           "    password, if it has one);\n"
           "  - PKCS #11 tokens and smart cards: $QUILLSTROKE_PKCS11, a PKCS #11 URI, default\n"
           "    pkcs11: (every token of the modules registered with p11-kit; asks for the PIN).\n"
           "A variable set to the empty string turns its source off. `quillstroke-store list`\n"
           "shows every certificate, what signing with it needs, and the one taken without\n"
           "a display. It signs through the signing component registered in\n"
           "$QUILLSTROKE_COMPONENTS, your\n"
           "~/.local/share/quillstroke/components, $XDG_DATA_DIRS or the broker's own\n"
           "prefix. On a desktop you choose the certificate in a list unless --cert names\n"
           "it. When signing fails, the broker's reasons are shown; --trace shows each of\n"
           "its steps.\n"
           "\n"
           "Check a signature with:\n"
           "  openssl cms -verify -binary -inform DER -in FILE.p7s -content FILE -noverify\n"
           "(or -CAfile CERT.pem -purpose any in place of -noverify to check the certificate too)\n"
           "and a signed PDF with: pdfsig IN-signed.pdf\n"
           "\n"
           "Exit status: 0 every file signed, 1 something failed, 2 wrong usage.\n";
}

namespace {

// FILE-signed.pdf, or IN-signed.pdf for IN.pdf (the extension in any case).
std::string SignedPdfName(const std::string& file) {
    std::string stem = file;
    // The size test keeps the subtraction from wrapping round for a name under four characters,
    // and leaves a file given as just ".pdf" its whole name: it becomes ".pdf-signed.pdf".
    // "Scan.PDF" becomes "Scan-signed.pdf", and "notes" becomes "notes-signed.pdf".
    if (stem.size() > 4) {
        std::string extension = stem.substr(stem.size() - 4);
        for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (extension == ".pdf") stem.resize(stem.size() - 4);
    }
    return stem + "-signed.pdf";
}

// A thumbprint as people copy it: lower case, with blanks or colons between
// the digits, is taken as the 40 upper-case digits it stands for.
base::Result<void> TakeThumbprint(Options& options, std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == ' ' || c == ':') continue;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) {
            // Emptying the digits sends a bad character to the length check below, so both
            // mistakes share one message. Without it, 40 good digits followed by "x" would pass.
            digits.clear();
            break;
        }
        // Digits and upper-case letters sort below 'a' in ASCII, so only a lower-case letter is
        // changed: "ab:3F" becomes AB3F.
        digits.push_back(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // A SHA-1 value has 20 bytes, at two digits each. options.cert is set only past this check, so
    // a refused thumbprint never reaches it.
    if (digits.size() != 40) {
        return base::Fail("--cert needs a SHA-1 thumbprint of 40 hexadecimal digits (`quillstroke-store list` "
                          "shows them), not \"" + std::string(text) + "\"");
    }
    options.cert = std::move(digits);
    return {};
}

// True when `text` is well-formed UTF-8: it comes back unchanged from
// UTF-16, where every malformed sequence would have become U+FFFD.
bool IsUtf8(std::string_view text) { return base::Utf16ToUtf8(base::Utf8ToUtf16(text)) == text; }

// Checks before it stores, so a refused value leaves `field` as it was. The flag is passed in only
// for the message, which lets --reason, --location, --contact and --field share this function.
base::Result<void> TakeText(std::optional<std::string>& field, std::string_view flag, std::string value) {
    if (!IsUtf8(value)) return base::Fail(std::string(flag) + " needs UTF-8 text: its value is not");
    field = std::move(value);
    return {};
}

base::Result<void> TakeProfile(Options& options, std::string_view value) {
    if (value == "pades") {
        options.profile = PdfProfile::kPades;
    } else if (value == "legacy") {
        options.profile = PdfProfile::kLegacy;
    } else {
        return base::Fail("--profile is pades or legacy, not \"" + std::string(value) + "\"");
    }
    return {};
}

// Bare operands and the values of --pdf both come through here, so options.files keeps their order
// on the command line; a file named twice stays in twice.
void TakeFile(Options& options, std::string_view file) { options.files.emplace_back(file); }

// The last part of `path`.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Each turn of the loop handles one file or one option together with its value, and the first
// mistake ends parsing with its message. An option given twice keeps its last value, except --pdf,
// which adds a file each time.
base::Result<Options> ParseOptions(int argc, const char* const* argv) {
    Options options;
    bool operands_only = false;
    bool output_given = false;
    std::string_view pdf_only;  // the last option given that only a PDF signature has
    std::optional<std::string> field;
    base::OptionScanner scanner(argc, argv);
    while (!scanner.Done()) {
        const std::string_view arg = scanner.Next();
        // The test for an empty argument must come before arg[0] is read; such an argument counts
        // as a file name. After "--" so does everything else: `-- --force` names a file called
        // "--force".
        if (operands_only || arg.empty() || arg[0] != '-') {
            TakeFile(options, arg);
            continue;
        }
        if (arg == "--") {
            operands_only = true;
            continue;
        }
        const base::OptionScanner::Option option = base::OptionScanner::Split(arg);
        const std::string_view flag = option.name;
        if (flag == "--output" || flag == "--output-dir" || flag == "--broker" || flag == "--pdf" ||
            flag == "--cert" || flag == "--profile" || flag == "--reason" || flag == "--location" ||
            flag == "--contact" || flag == "--field" || flag == "--timestamp") {
            base::Result<std::string> value = scanner.Value(option);
            if (!value) return base::FailWith(value.error());
            // Options uses an empty string for "not given" in output, output_dir, broker, field
            // and timestamp_url; refusing `--output=` here keeps the two cases apart.
            if (value->empty()) return base::Fail(std::string(flag) + " needs a non-empty value");
            // Starts as success, so the branches that cannot fail need not set it; one test after
            // the chain covers the others.
            base::Result<void> taken;
            if (flag == "--output") {
                options.output = std::move(*value);
                output_given = true;
            } else if (flag == "--output-dir") {
                options.output_dir = std::move(*value);
            } else if (flag == "--cert") {
                taken = TakeThumbprint(options, *value);
            } else if (flag == "--pdf") {
                TakeFile(options, *value);
                // The switch applies to the whole run: in `a.pdf --pdf b.pdf` both files are
                // signed as PDFs, though a.pdf came first.
                options.pdf = true;
            } else if (flag == "--profile") {
                taken = TakeProfile(options, *value);
                // Only noted here, because --pdf may still follow; if it never does, the check
                // after the loop names the last such flag.
                pdf_only = flag;
            } else if (flag == "--reason" || flag == "--location" || flag == "--contact") {
                std::optional<std::string>& text = flag == "--reason"     ? options.reason
                                                   : flag == "--location" ? options.location
                                                                          : options.contact;
                taken = TakeText(text, flag, std::move(*value));
                pdf_only = flag;
            } else if (flag == "--field") {
                // TakeText fills an optional, while options.field is a plain string, so the value
                // goes through a local and is copied only when there is one.
                taken = TakeText(field, flag, std::move(*value));
                if (field) options.field = *field;
                pdf_only = flag;
            } else if (flag == "--timestamp") {
                if (!IsTimestampUrl(*value)) {
                    return base::Fail("--timestamp needs the http:// or https:// URL of a time-stamp authority, "
                                      "not \"" + UrlForPeople(*value) + "\"");
                }
                options.timestamp_url = std::move(*value);
            } else {
                // What is left is --broker. A flag added to the list above needs a branch of its
                // own before this one, or its value would end up as the broker's path.
                options.broker = std::move(*value);
            }
            if (!taken) return base::FailWith(taken.error());
            continue;
        }
        // Maps a switch to the member it sets; null means that neither this chain nor the value
        // options above know the flag. A repeated switch just sets true again.
        bool* switch_field = flag == "--force"          ? &options.force
                             : flag == "--visible"      ? &options.visible
                             : flag == "--list-fields"  ? &options.list_fields
                             : flag == "--no-timestamp" ? &options.no_timestamp
                             : flag == "--quiet"        ? &options.quiet
                             : flag == "--trace"        ? &options.trace
                             : flag == "--help"         ? &options.help
                             : flag == "-h"             ? &options.help
                             : flag == "--version"      ? &options.version
                                                        : nullptr;
        if (switch_field == nullptr) {
            const std::string guess = base::ClosestWord(
                flag, {"--output", "--output-dir", "--cert", "--force", "--timestamp", "--no-timestamp", "--pdf",
                       "--profile", "--reason", "--location", "--contact", "--field", "--list-fields", "--visible",
                       "--broker", "--quiet", "--trace", "--help", "--version"});
            return base::Fail("unknown option " + std::string(flag) +
                              (guess.empty() ? "" : " (did you mean " + guess + "?)"));
        }
        // Comes after the unknown-option test, so `--forec=1` is reported as unknown and
        // `--force=1` as taking no value.
        if (option.inline_value) return base::Fail(std::string(flag) + " takes no value");
        *switch_field = true;
    }
    // These two need no file, so they leave before the checks. The arguments have all been read by
    // now, so `--help --bogus` still fails on --bogus.
    if (options.help || options.version) return options;
    if (options.files.empty()) return base::Fail("no file given: name the file to sign");
    // Listing works on PDFs, so --pdf is implied. The checks below concern signing and are
    // skipped: `--list-fields --visible a.pdf` is accepted.
    if (options.list_fields) {
        options.pdf = true;
        return options;
    }
    if (options.visible && !options.pdf) {
        return base::Fail("--visible needs --pdf: only a PDF signature has an appearance");
    }
    if (!pdf_only.empty() && !options.pdf) {
        return base::Fail(std::string(pdf_only) + " needs --pdf: it is part of a PDF signature");
    }
    // timestamp_url holds only what the command line gave, so --no-timestamp does not clash with a
    // URL set in QUILLSTROKE_TIMESTAMP_URL.
    if (options.no_timestamp && !options.timestamp_url.empty()) {
        return base::Fail("--timestamp and --no-timestamp contradict each other: give one of them");
    }
    if (output_given && !options.output_dir.empty()) {
        return base::Fail("--output and --output-dir cannot be used together: choose one");
    }
    // OutputFor returns options.output whatever file it is asked about, so with two files both
    // results would go to one path.
    if (output_given && options.files.size() > 1) {
        return base::Fail("--output names the output of one file, and " + std::to_string(options.files.size()) +
                          " files were given: use --output-dir DIR, or leave each output beside its file");
    }
    return options;
}

// The usual name is built from the whole path and cut to its last part only for --output-dir: with
// --pdf, "in/a.pdf" gives "in/a-signed.pdf", and with `--output-dir out` as well it gives
// "out/a-signed.pdf".
std::string OutputFor(const Options& options, const std::string& file) {
    if (!options.output.empty()) return options.output;
    std::string name = options.pdf ? SignedPdfName(file) : file + ".p7s";
    if (options.output_dir.empty()) return name;
    std::string folder = options.output_dir;
    // "out" and "out/" lead to the same path. The folder is not empty here, so the added slash
    // cannot turn a missing folder into the root directory.
    if (!folder.ends_with('/')) folder += '/';
    return folder + BaseName(name);
}

}  // namespace signtool
