// quillstroke-store: looks after the certificate store that the broker signs
// from. See Usage() for the commands.

#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/option_scanner.h"
#include "base/result.h"
#include "certstore/store_settings.h"
#include "tools/store/commands.h"
#include "tools/store/entry_writer.h"

namespace {

// Kept apart from 1, so that a script can tell a wrong command line from a command that failed.
constexpr int kUsageError = 2;

// The defaults named here are set elsewhere, such as the 365 days and the start date in Run, so a
// change there has to be repeated in this text.
void Usage(std::ostream& out) {
    out << "Usage: quillstroke-store [--store DIR] COMMAND [OPTIONS]\n"
           "\n"
           "Looks after the certificate store that the Quillstroke broker signs with: a folder of\n"
           "certificate files, an NSS database and PKCS #11 tokens (smart cards), in this order.\n"
           "\n"
           "Commands:\n"
           "  list                      show each certificate of every source: thumbprint, state (usable,\n"
           "                            expired, not-yet-valid, no-key, duplicate; then pin-count-low,\n"
           "                            pin-final-try or pin-locked for a token), key type, validity,\n"
           "                            subject, and where it comes from (file, NSS database, token)\n"
           "  import FILE               add a certificate and its private key from a PEM file or a\n"
           "                            PKCS #12 (.p12/.pfx) file; the entry is stored without a password\n"
           "      --password-file FILE  read the file's password from the first line of FILE\n"
           "      --password-env VAR    read the file's password from the environment variable VAR\n"
           "                            (without either, a password is asked for on the terminal)\n"
           "  create-test-cert          make a self-signed certificate for trying things out\n"
           "      --subject DN          subject, e.g. \"CN=Jane Doe,O=Example\" (default CN=Quillstroke Test Signer)\n"
           "      --key rsa|ec          RSA 2048 or EC P-256 (default rsa)\n"
           "      --days N              expires N days from now; negative: already expired (default 365)\n"
           "      --not-before D        becomes valid D days from now; positive: not yet valid\n"
           "                            (default now, or one day before it expires if that is earlier)\n"
           "\n"
           "Options of import and create-test-cert:\n"
           "  --name NAME.pem           entry file name (default THUMBPRINT.pem)\n"
           "  --force                   replace an entry of the same name\n"
           "\n"
           "  --store DIR               the store folder; default $QUILLSTROKE_STORE, else\n"
           "                            $XDG_DATA_HOME/quillstroke/my, else ~/.local/share/quillstroke/my\n"
           "\n"
           "Sources: QUILLSTROKE_STORE (the folder), QUILLSTROKE_NSSDB (an NSS database folder, default\n"
           "~/.pki/nssdb), QUILLSTROKE_PKCS11 (a PKCS #11 URI, default pkcs11:, every token of the modules\n"
           "registered with p11-kit). Unset: the default; set to the empty string: that source is off.\n"
           "  --help                    show this text\n"
           "  --version                 show the version\n"
           "\n"
           "Exit status: 0 done, 1 failed, 2 wrong usage.\n";
}

// Prints to standard error and hands back the exit code, so that callers can return it in one
// statement.
int UsageError(const std::string& message) {
    std::cerr << "quillstroke-store: " << message << "\nTry 'quillstroke-store --help'.\n";
    return kUsageError;
}

// Gives nothing for text that is empty, has anything after the number, or is out of range: "30"
// and "+30" give 30, while "30d" and "40000" are refused.
std::optional<std::int64_t> ParseDays(std::string_view text) {
    std::int64_t days = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes a minus sign but no plus sign, so a plus is stepped over.
    if (!text.empty() && text.front() == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, days);
    // A number too large for 64 bits is refused here through `ec`, before the range test.
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    // The limit also keeps the later conversion to seconds small: 36500 days are 3,153,600,000
    // seconds, too many for 32 bits but far within 64.
    if (days < -36500 || days > 36500) return std::nullopt;
    return days;
}

// The command line as text, before any meaning is checked. An empty string stands for an option
// that was not given, and Run then applies the default.
struct Arguments {
    std::string command;
    // What follows the command; Run checks how many each command takes.
    std::vector<std::string> operands;
    std::string store;
    bool help = false;
    bool version = false;
    bool force = false;
    std::string name, subject, key, days, not_before, password_file, password_env;
};

// Options may come before or after the command, as "--opt value" or "--opt=value".
base::Result<Arguments> Parse(int argc, char** argv) {
    Arguments args;
    struct ValueOption {
        std::string_view flag;
        std::string Arguments::*field;
    };
    // Maps each option that takes a value to its field through a member pointer, so a new one
    // needs only a field and a row here. Options without a value are compared one by one in the
    // loop.
    const ValueOption value_options[] = {
        {"--store", &Arguments::store},           {"--name", &Arguments::name},
        {"--subject", &Arguments::subject},       {"--key", &Arguments::key},
        {"--days", &Arguments::days},             {"--not-before", &Arguments::not_before},
        {"--password-file", &Arguments::password_file}, {"--password-env", &Arguments::password_env},
    };
    base::OptionScanner scanner(argc, argv);
    while (!scanner.Done()) {
        const std::string_view arg = scanner.Next();
        if (arg == "--help" || arg == "-h") {
            args.help = true;
            continue;
        }
        if (arg == "--force") {
            args.force = true;
            continue;
        }
        if (arg == "--version") {
            args.version = true;
            continue;
        }
        // Has to come before the general "--" branch, which would call it an unknown option and
        // not say what to use instead. The equals sign in the test lets --password-file and
        // --password-env through.
        if (arg == "--password" || arg.starts_with("--password=")) {
            return base::Fail("passwords are not taken on the command line, where other users can see them: "
                              "use --password-file FILE or --password-env VAR");
        }
        if (arg.starts_with("--")) {
            const base::OptionScanner::Option option = base::OptionScanner::Split(arg);
            const ValueOption* match = nullptr;
            for (const ValueOption& candidate : value_options)
                if (candidate.flag == option.name) match = &candidate;
            if (match == nullptr) return base::Fail("unknown option " + std::string(option.name));
            base::Result<std::string> value = scanner.Value(option);
            if (!value) return base::FailWith(value.error());
            // Overwrites an earlier value, so the last of several equal options wins.
            args.*match->field = std::move(*value);
            continue;
        }
        // The first argument that is not an option is the command, and later ones are its
        // operands: in "import --force a.pem", "import" is the command and "a.pem" the operand.
        if (args.command.empty()) {
            args.command = std::string(arg);
        } else {
            args.operands.emplace_back(arg);
        }
    }
    return args;
}

// Checks in stages: the whole line is parsed first, so an unknown option is an error even next to
// --help. Then come help and version, the entry name, the store settings and at last the command.
// Mistakes in usage return 2; otherwise the command's own exit code is passed on.
int Run(int argc, char** argv) {
    const base::Result<Arguments> parsed = Parse(argc, argv);
    if (!parsed) return UsageError(parsed.error().text);
    const Arguments& args = *parsed;
    if (args.help) {
        Usage(std::cout);
        return 0;
    }
    if (args.version) {
        std::cout << "quillstroke-store " << QS_VERSION << "\n";
        return 0;
    }
    if (args.command.empty()) return UsageError("no command given");

    // An empty name is let through, because it asks for the default name made from the thumbprint.
    if (!args.name.empty() && !storetool::IsValidEntryName(args.name))
        return UsageError("the entry name \"" + args.name + "\" must be a plain file name ending in .pem");

    std::vector<certstore::StoreSourceSetting> sources = certstore::StoreSourceSettings();
    // A reference into `sources`, so the changes below also reach the list command. It relies on
    // the settings never being an empty vector.
    certstore::StoreSourceSetting& folder = sources.front();  // the directory store comes first
    if (!args.store.empty()) {
        // An explicit --store also turns the folder back on when an empty QUILLSTROKE_STORE had
        // switched it off.
        folder.on = true;
        folder.value = args.store;
    }
    // Handled before the store folder is required, since the list can still show the other sources
    // when the folder is off or unknown.
    if (args.command == "list") {
        if (!args.operands.empty()) return UsageError("list takes no operands");
        return storetool::ListCommand(sources, std::cout, std::cerr);
    }
    // The commands below write to the folder, so one that is off counts the same as one that is
    // not known; only the message tells them apart.
    const std::string store = folder.on ? folder.value : std::string();
    if (store.empty()) {
        std::cerr << "quillstroke-store: no store folder is known: "
                  << (folder.on ? "set HOME or QUILLSTROKE_STORE, or give --store DIR"
                                : "QUILLSTROKE_STORE is empty, which turns the folder off; give --store DIR")
                  << "\n";
        // Returns 1 and not the usage code, because the cause can lie in the environment while the
        // command line is well formed.
        return 1;
    }
    if (args.command == "import") {
        if (args.operands.size() != 1) return UsageError("import needs exactly one FILE");
        // With neither option both strings stay empty, which is the case where the password is
        // asked for on the terminal.
        if (!args.password_file.empty() && !args.password_env.empty())
            return UsageError("give either --password-file or --password-env, not both");
        storetool::ImportOptions options;
        options.file = args.operands.front();
        options.name = args.name;
        options.replace = args.force;
        options.password = {args.password_file, args.password_env};
        return storetool::ImportCommand(store, options, std::cout, std::cerr);
    }
    if (args.command == "create-test-cert") {
        if (!args.operands.empty()) return UsageError("create-test-cert takes no operands");
        storetool::CreateOptions options;
        options.name = args.name;
        options.replace = args.force;
        // Assigned only when given, so that the default subject in NewCertOptions stays in force.
        if (!args.subject.empty()) options.cert.subject = args.subject;
        // "rsa" and no --key at all both leave the default key kind untouched; any other word is
        // refused.
        if (args.key == "ec") {
            options.cert.key = storetool::KeyKind::kEc;
        } else if (!args.key.empty() && args.key != "rsa") {
            return UsageError("--key must be rsa or ec");
        }
        constexpr std::int64_t kDay = 24 * 3600;
        std::int64_t days = 365;
        if (!args.days.empty()) {
            const std::optional<std::int64_t> value = ParseDays(args.days);
            if (!value) return UsageError("--days needs a whole number of days (at most 36500 either way)");
            days = *value;
        }
        // Offsets are in seconds from now, and negative ones lie in the past.
        options.cert.not_after_offset = days * kDay;
        // Keeps the start before the end when the certificate is already expired: with 365 days
        // the minimum is 0, so it is valid from now, while --days -10 starts it 11 days ago and
        // ends it 10 days ago. --days 0 starts it one day ago.
        options.cert.not_before_offset = std::min<std::int64_t>(0, (days - 1) * kDay);
        if (!args.not_before.empty()) {
            const std::optional<std::int64_t> value = ParseDays(args.not_before);
            if (!value) return UsageError("--not-before needs a whole number of days (at most 36500 either way)");
            // Replaces the start worked out from --days: --not-before 3 gives 259200 seconds, a
            // certificate that becomes valid in three days.
            options.cert.not_before_offset = *value * kDay;
        }
        return storetool::CreateTestCertCommand(store, options, std::cout, std::cerr);
    }
    return UsageError("unknown command " + args.command);
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
