/*
 * Builds throw-away SoftHSM2 token stores and NSS databases by running the usual command-line
 * tools on files in a temporary folder. Certificates and keys are made in memory or taken from the
 * caller, written out as files, and loaded by pkcs11-tool or pk12util. A tool that reports failure
 * raises an exception with its output, except in DescribeSlots(). For SoftHsm the order is fixed:
 * construct it, initialize a token, then add objects under that token's label and PIN.
 */
#include "tests/support/token_fixtures.h"

#include <filesystem>
#include <stdexcept>

#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "desktop/helper_programs.h"

namespace qs_test {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("token fixture: " + what); }

// For steps that must succeed: any status but 0 throws, with the program's name, the status and
// its output in the message.
void Run(const std::vector<std::string>& argv) {
    std::string output;
    const int status = RunProgram(argv, output);
    if (status != 0) Fail(argv.front() + " failed (" + std::to_string(status) + "): " + output);
}

}  // namespace

// Ask this before making a SoftHsm: without the library ModulePath() is empty, and the fixture
// would register a module without a path.
std::optional<std::string> MissingTokenTools() {
    if (!desktop::FindOnPath("softhsm2-util")) return "softhsm2-util (package softhsm2)";
    if (!desktop::FindOnPath("pkcs11-tool")) return "pkcs11-tool (package opensc)";
    if (SoftHsm::ModulePath().empty()) return "libsofthsm2.so (package softhsm2)";
    return std::nullopt;
}

std::optional<std::string> MissingNssTools() {
    if (!desktop::FindOnPath("certutil")) return "certutil (package libnss3-tools)";
    if (!desktop::FindOnPath("pk12util")) return "pk12util (package libnss3-tools)";
    return std::nullopt;
}

// folder_path_ comes from folder_ in the member initializers, so the order of the members in the
// class matters. conf_ is declared last and is therefore destroyed first, while the folder still
// exists.
SoftHsm::SoftHsm() {
    const std::string tokens = folder_path_ + "/tokens";
    fs::create_directories(tokens);
    WriteTextFile(folder_path_ + "/softhsm2.conf",
                  "directories.tokendir = " + tokens + "\nobjectstore.backend = file\nlog.level = ERROR\n"
                  "slots.removable = false\n");
    config_home_ = folder_path_ + "/config";
    fs::create_directories(config_home_ + "/pkcs11/modules");
    WriteTextFile(config_home_ + "/pkcs11/modules/softhsm2.module", "module: " + ModulePath() + "\n", 0644);
    // Set only now that the configuration file and the token folder it names exist.
    conf_.emplace("SOFTHSM2_CONF", folder_path_ + "/softhsm2.conf");
}

std::string SoftHsm::ModulePath() {
    // Systems install the library in different places; the first readable path wins.
    for (const char* path : {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
                             "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so", "/usr/lib64/pkcs11/libsofthsm2.so",
                             "/usr/local/lib/softhsm/libsofthsm2.so"}) {
        if (::access(path, R_OK) == 0) return path;
    }
    return {};
}

void SoftHsm::InitToken(const std::string& label, const std::string& pin) const {
    // --free takes the first uninitialized slot, so one fixture can hold several tokens, told
    // apart by label.
    Run({"softhsm2-util", "--init-token", "--free", "--label", label, "--so-pin", "87654321", "--pin", pin});
}

PlacedCertificate SoftHsm::AddCertificate(const std::string& token, const std::string& pin, const std::string& id_hex,
                                          const std::string& object, const storetool::NewCertOptions& options,
                                          bool always_authenticate) const {
    const base::Result<storetool::MadeCert> made = storetool::MakeSelfSignedCert(options);
    if (!made) Fail(made.error().text);
    // Token "work" with id "01" gives files such as work-01-cert.pem; a second call with the same
    // pair overwrites them.
    const std::string stem = folder_path_ + "/" + token + "-" + id_hex;
    certstore::BioPtr key(BIO_new(BIO_s_mem())), pub(BIO_new(BIO_s_mem()));
    // Written without a cipher, so pkcs11-tool can read the key without a passphrase.
    PEM_write_bio_PrivateKey(key.get(), made->key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub.get(), made->key.get());
    WriteTextFile(stem + "-key.pem", BioText(key.get()));
    WriteTextFile(stem + "-pub.pem", BioText(pub.get()));
    // The first call, with a null target, only returns the length. The second writes the bytes and
    // moves `out` past them, which is why it gets a separate pointer.
    const int der_length = i2d_X509(made->cert.get(), nullptr);
    std::string der(static_cast<std::size_t>(der_length), '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(made->cert.get(), &out);
    WriteTextFile(stem + "-cert.der", der);
    WriteTextFile(stem + "-cert.pem", CertPem(made->cert.get()));
    // OpenSSL keeps its error queue per thread; emptying it stops leftovers from here showing up
    // in code tested later on this thread.
    ERR_clear_error();

    // All three objects get the same id, which is how PKCS #11 users match a certificate to its
    // key. Only the private key can ask for a login at each use.
    Write(token, pin, stem + "-key.pem", "privkey", id_hex, object, always_authenticate);
    Write(token, pin, stem + "-pub.pem", "pubkey", id_hex, object, false);
    Write(token, pin, stem + "-cert.der", "cert", id_hex, object, false);
    // The key is on the token by now; the certificate's PEM file stays, because the result refers
    // to it.
    fs::remove(stem + "-key.pem");
    return {CertThumbprint(made->cert.get()), stem + "-cert.pem"};
}

void SoftHsm::AddCertificateOnly(const std::string& token, const std::string& pin, const std::string& id_hex,
                                 const std::string& object, const CertMaterial& material) const {
    // The "-only" part keeps this file apart from those AddCertificate() makes for the same token
    // and id.
    const std::string path = folder_path_ + "/" + token + "-" + id_hex + "-only.pem";
    WriteTextFile(path, material.cert_pem);
    const std::string der_path = path + ".der";
    // Converted so that pkcs11-tool gets DER here as it does in AddCertificate().
    Run({"openssl", "x509", "-in", path, "-outform", "DER", "-out", der_path});
    Write(token, pin, der_path, "cert", id_hex, object, false);
}

void SoftHsm::Write(const std::string& token, const std::string& pin, const std::string& path, const char* type,
                    const std::string& id_hex, const std::string& object, bool always_authenticate) const {
    // The token is chosen by label rather than slot number, since SoftHSM2 changes slot numbers
    // when a token is initialized.
    std::vector<std::string> argv = {"pkcs11-tool", "--module", ModulePath(), "--token-label", token, "--login",
                                     "--pin", pin, "--write-object", path, "--type", type, "--id", id_hex,
                                     "--label", object};
    if (std::string(type) == "privkey") argv.push_back("--usage-sign");
    if (always_authenticate) argv.push_back("--always-auth");
    Run(argv);
}

void SoftHsm::DeleteToken(const std::string& label) const {
    Run({"softhsm2-util", "--delete-token", "--token", label});
}

std::string SoftHsm::DescribeSlots() const {
    std::string output;
    // The status is not checked: the caller gets whatever was printed, even when the tool fails.
    RunProgram({"pkcs11-tool", "--module", ModulePath(), "-L"}, output);
    return output;
}

std::string SoftHsm::WriteFile(const std::string& name, const std::string& text, unsigned mode) const {
    const std::string path = folder_path_ + "/" + name;
    WriteTextFile(path, text, mode);
    return path;
}

NssDb::NssDb(const std::string& password) : password_(password) {
    // certutil -N creates its files in this folder but not the folder itself.
    fs::create_directories(path_);
    // Written for an empty password too, so PasswordFile() names an existing file that then holds
    // one empty line.
    WriteTextFile(password_file_, password_ + "\n");
    if (password_.empty()) {
        // Without this switch certutil would ask for a password on the terminal.
        Run({"certutil", "-N", "-d", "sql:" + path_, "--empty-password"});
    } else {
        Run({"certutil", "-N", "-d", "sql:" + path_, "-f", password_file_});
    }
}

PlacedCertificate NssDb::Import(const std::string& nickname, const storetool::NewCertOptions& options) const {
    return Import(nickname, MakeCertMaterial(options, "transfer"));
}

// The nickname is also used in file names, so it must not contain a slash.
PlacedCertificate NssDb::Import(const std::string& nickname, const CertMaterial& material) const {
    // pk12util takes the nickname from the file's friendly name: make one
    // with this nickname from the material's PEM texts.
    const std::string stem = (folder_.Path() / nickname).string();
    WriteTextFile(stem + "-cert.pem", material.cert_pem);
    WriteTextFile(stem + "-key.pem", material.key_pem);
    // The passphrase "transfer" protects only the file between the two tools and must equal the -W
    // value below; it has nothing to do with the database's password.
    Run({"openssl", "pkcs12", "-export", "-in", stem + "-cert.pem", "-inkey", stem + "-key.pem", "-name", nickname,
         "-out", stem + ".p12", "-passout", "pass:transfer"});
    fs::remove(stem + "-key.pem");
    std::vector<std::string> argv = {"pk12util", "-i", stem + ".p12", "-d", "sql:" + path_, "-W", "transfer"};
    // -K takes the database password as text and -k reads it from a file; giving one of them keeps
    // pk12util from prompting.
    if (password_.empty()) {
        argv.insert(argv.end(), {"-K", ""});
    } else {
        argv.insert(argv.end(), {"-k", password_file_});
    }
    Run(argv);
    return {material.thumbprint, stem + "-cert.pem"};
}

}  // namespace qs_test
