/*
 * Carries out the store tool's list, import and create-test-cert commands. Each returns an exit
 * code, 0 or 1, and writes results to `out` and complaints to `err`, so the two can be redirected
 * apart. Import reads and parses the file, asking for a password if need be, and create-test-cert
 * makes a fresh certificate; both then store it through AddEntry. List walks the configured
 * sources and fails only when not one of them could be opened.
 */
#include "tools/store/commands.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include <fcntl.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "certstore/cert_files.h"
#include "certstore/cert_sha1.h"
#include "certstore/cert_summary.h"
#include "certstore/my_store.h"
#include "tools/store/entry_writer.h"

namespace storetool {
namespace {

// 16 * 1048576 = 16777216 bytes.
constexpr std::size_t kMaxImportBytes = 16u << 20;

// "usable", "expired", "not-yet-valid", "no-key" or "duplicate", then what
// the key's holder reports (e.g. ",pin-count-low").
std::string StateWords(const certstore::StoreCertificate& cert, const certstore::CertificateSummary& summary,
                       const certstore::ListedEntry& entry) {
    std::string words;
    // The first reason that applies wins: a missing key hides a duplicate, and a duplicate hides
    // the validity period. An expired certificate that another source also offers is thus listed
    // as "duplicate".
    if (!summary.has_key) {
        words = "no-key";
    } else if (!entry.offered_by.empty()) {
        words = "duplicate";
    } else {
        switch (cert.VerifyTimeValidityNow()) {
            case 0: words = "usable"; break;
            case -1: words = "not-yet-valid"; break;
            default: words = "expired"; break;
        }
    }
    // Added after whichever word was chosen, so a result can read "usable,pin-count-low".
    if (!summary.state.empty()) words += "," + summary.state;
    return words;
}

// `text` as one word for a POSIX shell: as it is when it holds only safe
// characters, else in single quotes.
std::string ShellWord(const std::string& text) {
    // Empty text does not count as plain: unquoted it would vanish from the command line, so it
    // becomes ''.
    const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                "0123456789-_./+=:@%,") == std::string::npos;
    if (plain) return text;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again: it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// An imported certificate that cannot sign now is stored all the same (it
// may be wanted later, or be the only one there is), with a word and its dates.
void WarnIfNotValidNow(X509* cert, std::ostream& err) {
    // 0 means valid now, a negative value not valid yet and a positive one expired.
    const int validity = certstore::ValidityNow(cert);
    if (validity == 0) return;
    const certstore::CertificateSummary summary = certstore::SummarizeCertificate(cert, nullptr);
    // Not every certificate has a common name; the whole subject stands in for it. The reference
    // points into `summary`, which must outlive it.
    const std::string& name = summary.common_name.empty() ? summary.subject : summary.common_name;
    err << "quillstroke-store: warning: the certificate \u201c" << name << "\u201d "
        << (validity < 0 ? "is not valid yet: its period begins " + summary.not_before +
                               "; the broker signs with it from then on"
                         : "has expired: its period ended " + summary.not_after +
                               "; the broker will not sign with it. Import a current certificate")
        << ".\n";
}

// Adds the entry, naming it after its thumbprint unless a name was chosen.
int AddEntry(const std::string& store, const std::string& chosen_name, bool replace, X509* cert, EVP_PKEY* key,
             std::ostream& out, std::ostream& err) {
    const std::optional<certstore::Sha1Digest> hash = certstore::CertificateSha1(cert);
    // The hash may be missing; DefaultEntryName gets the optional as it is, and the output below
    // shows "?" instead of a thumbprint.
    const std::string name = chosen_name.empty() ? DefaultEntryName(hash) : chosen_name;
    base::Result<void> added = EnsureStoreDirectory(store);
    // Written only when the directory is there. `added` holds the first failure of the two steps,
    // so a single test below reports either.
    if (added) added = WritePemEntry(store, name, cert, key, replace);
    if (!added) {
        err << "quillstroke-store: " << added.error().text << "\n";
        return 1;
    }
    out << (hash ? certstore::ThumbprintText(*hash) : std::string("?")) << "  " << store << "/" << name << "\n";
    return 0;
}

}  // namespace

int ListCommand(const std::vector<certstore::StoreSourceSetting>& sources, std::ostream& out, std::ostream& err) {
    // The callback reports trouble with single entries while the sources are read, so those lines
    // come before the listing.
    const std::vector<certstore::ListedSource> listed = certstore::ListStoreSources(
        sources, [&err](const std::string& entry, const std::string& reason) {
            err << "quillstroke-store: " << entry << ": " << reason << "\n";
        });
    int count = 0;
    bool opened = false;
    std::string problems;
    for (const certstore::ListedSource& source : listed) {
        if (!source.setting.on) continue;  // turned off on purpose: nothing to say
        // One source that fails does not end the listing. Its line goes to `err` at once and is
        // also kept in `problems`, for the summary in case no source opens at all.
        if (!source.opened) {
            const std::string line = certstore::DescribeSource(source.setting) + " cannot be opened: " + source.problem;
            problems += "\n  " + line;
            err << "quillstroke-store: " << line << " (skipped)\n";
            continue;
        }
        opened = true;
        for (const certstore::ListedEntry& entry : source.entries) {
            const certstore::StoreCertificate& cert = *entry.cert;
            const certstore::CertificateSummary summary = cert.Describe();
            const std::optional<certstore::Sha1Digest> hash = cert.Sha1Hash();
            // Without a hash, 40 question marks fill the column: a SHA-1 is 20 bytes, or 40 hex
            // digits.
            out << (hash ? certstore::ThumbprintText(*hash) : std::string(40, '?')) << "  "
                << StateWords(cert, summary, entry) << "  " << (summary.has_key ? summary.key_type : "-") << "  "
                << summary.not_before << " .. " << summary.not_after << "  " << summary.subject << "  ["
                << summary.origin << "]";
            if (!entry.offered_by.empty()) out << " (offered by " << entry.offered_by << ")";
            out << "\n";
            ++count;
        }
    }
    // Also reached when every source is turned off; `problems` is then empty and only the advice
    // follows.
    if (!opened) {
        err << "quillstroke-store: the store cannot be opened: no source can be read" << problems
            << "\nCreate a certificate with 'quillstroke-store create-test-cert' or add one with "
               "'quillstroke-store import FILE'; set QUILLSTROKE_NSSDB to your NSS database or QUILLSTROKE_PKCS11 to "
               "a PKCS #11 URI of your token.\n";
        return 1;
    }
    // A store that opened but holds nothing is a success, so this goes to `out` and the code stays
    // 0.
    if (count == 0) out << "no certificates in the store\n";
    return 0;
}

int ImportCommand(const std::string& store, const ImportOptions& options, std::ostream& out, std::ostream& err) {
    const std::string& file = options.file;
    // O_NOCTTY keeps a terminal given as the file from becoming the controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) {
        err << "quillstroke-store: cannot read " << file << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    // The whole file is held in memory, because it may have to be parsed twice: once without a
    // password and once with the one typed in.
    const base::Result<certstore::SensitiveBytes> bytes = certstore::ReadWholeFile(fd.Get(), kMaxImportBytes);
    fd.Close();
    if (!bytes) {
        err << "quillstroke-store: cannot read " << file << ": "
            << (bytes.error().error_number == EFBIG ? "too large for a certificate file" : bytes.error().text) << "\n";
        return 1;
    }

    // Three outcomes: an error, which ends the import; no password given, which passes null to the
    // parser; or a password to use.
    base::Result<std::optional<Secret>> given = ReadGivenPassword(options.password);
    if (!given) {
        err << "quillstroke-store: " << given.error().text << "\n";
        return 1;
    }
    std::optional<Secret> password = std::move(*given);
    const certstore::CertFileFormat format = certstore::SniffCertFileFormat(bytes->View());
    certstore::CertFileContent content =
        certstore::ReadCertFile(bytes->View(), format, password ? password->CStr() : nullptr);
    // The user is asked only when the file needs a password and none was given on the command
    // line, and only once: a wrong answer ends in kWrongPassword below. Without an answer the
    // status stays kPasswordNeeded, and the message names the options to use.
    if (content.status == certstore::CertFileStatus::kPasswordNeeded && !password) {
        password = PromptPassword("Password for " + file + ": ");
        if (password) content = certstore::ReadCertFile(bytes->View(), format, password->CStr());
    }

    using certstore::CertFileStatus;
    // Every status but kOk returns here, so the code below can count on a certificate that was
    // read. Nothing has been written to the store yet.
    switch (content.status) {
        case CertFileStatus::kOk:
            break;
        case CertFileStatus::kPasswordNeeded:
            err << "quillstroke-store: " << file << " is protected by a password; give it with "
                << "--password-file FILE or --password-env VARIABLE\n";
            return 1;
        case CertFileStatus::kWrongPassword:
            err << "quillstroke-store: wrong password for " << file << "\n";
            return 1;
        case CertFileStatus::kKeyMismatch:
            err << "quillstroke-store: the private key in " << file << " does not belong to its certificate\n";
            return 1;
        case CertFileStatus::kNoCertificate:
            err << "quillstroke-store: " << file << " holds no certificate\n";
            return 1;
        case CertFileStatus::kMalformed:
            err << "quillstroke-store: " << file << " is not a readable PEM or PKCS #12 file\n";
            return 1;
        case CertFileStatus::kLegacyPkcs12:
            // The conversion writes no unprotected key to disk: the PEM goes
            // straight from openssl into the store.
            err << "quillstroke-store: " << file << " is a PKCS #12 file encrypted with an old algorithm (such as "
                << "RC2) that OpenSSL no longer offers by default. Convert and import it in one step (openssl "
                << "asks for its password):\n"
                << "  openssl pkcs12 -legacy -in " << ShellWord(file) << " -nodes | quillstroke-store --store "
                << ShellWord(store) << " import /dev/stdin"
                << (options.name.empty() ? "" : " --name " + ShellWord(options.name)) << "\n";
            return 1;
    }
    // A file with a certificate alone parses without error, so the missing key has to be caught
    // here, before an entry is made that could not sign.
    if (!content.key) {
        err << "quillstroke-store: " << file << " holds no private key; an entry needs the certificate's "
            << "private key to sign (put the certificate and its key in one PEM file)\n";
        return 1;
    }
    const int added = AddEntry(store, options.name, options.replace, content.cert.get(), content.key.get(), out, err);
    // Said only after the entry is stored, and without changing the exit code: an expired
    // certificate still imports with 0.
    if (added == 0) WarnIfNotValidNow(content.cert.get(), err);
    return added;
}

int CreateTestCertCommand(const std::string& store, const CreateOptions& options, std::ostream& out,
                          std::ostream& err) {
    const base::Result<MadeCert> made = MakeSelfSignedCert(options.cert);
    if (!made) {
        err << "quillstroke-store: " << made.error().text << "\n";
        return 1;
    }
    // `made` owns the certificate and key throughout the call; AddEntry only borrows them. The
    // entry gets its name, and replaces an existing one or not, by the same rules as an import.
    return AddEntry(store, options.name, options.replace, made->cert.get(), made->key.get(), out, err);
}

}  // namespace storetool
