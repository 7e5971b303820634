#pragma once
// Test helpers for the store's other sources: a SoftHSM2 token store of the
// test's own (a SOFTHSM2_CONF in a temporary folder, objects written with
// pkcs11-tool) and NSS databases made with certutil and pk12util. When a
// program they need is missing, Missing*() names it for GTEST_SKIP.

#include <optional>
#include <string>
#include <vector>

#include "tests/support/cert_fixtures.h"
#include "tests/support/env_override.h"

namespace qs_test {

// The program or library that is missing ("softhsm2-util (package
// softhsm2)"), or nullopt when all are there.
std::optional<std::string> MissingTokenTools();
std::optional<std::string> MissingNssTools();

// A certificate written somewhere for a test: its thumbprint and a PEM file
// of the certificate alone (for openssl cms -verify -CAfile).
struct PlacedCertificate {
    std::string thumbprint;
    std::string cert_path;
};

// SoftHSM2 with a token folder of its own. SOFTHSM2_CONF is set in this
// process for the fixture's lifetime, so tools, in-process code and brokers
// started from here all see its tokens.
class SoftHsm {
public:
    SoftHsm();

    // libsofthsm2.so; empty when it is not installed.
    static std::string ModulePath();
    // A p11-kit user configuration (for XDG_CONFIG_HOME) that registers the
    // SoftHSM2 module.
    const std::string& ConfigHome() const { return config_home_; }
    const std::string& Folder() const { return folder_path_; }

    // Initializes a new token with user PIN `pin` (SO PIN "87654321").
    void InitToken(const std::string& label, const std::string& pin) const;
    // Makes a key pair and a self-signed certificate for it, and writes the
    // private key, the public key and the certificate onto the token with
    // CKA_ID `id_hex` and CKA_LABEL `object`.
    PlacedCertificate AddCertificate(const std::string& token, const std::string& pin, const std::string& id_hex,
                                     const std::string& object, const storetool::NewCertOptions& options,
                                     bool always_authenticate = false) const;
    // Writes a certificate alone (no key) onto the token.
    void AddCertificateOnly(const std::string& token, const std::string& pin, const std::string& id_hex,
                            const std::string& object, const CertMaterial& material) const;
    void DeleteToken(const std::string& label) const;
    // `pkcs11-tool -L` for the module: what the tokens report (flags, ...).
    std::string DescribeSlots() const;

    // Writes `text` into a file of the fixture's folder with `mode`.
    std::string WriteFile(const std::string& name, const std::string& text, unsigned mode = 0600) const;

private:
    void Write(const std::string& token, const std::string& pin, const std::string& path, const char* type,
               const std::string& id_hex, const std::string& object, bool always_authenticate) const;

    qs_test::TempFolder folder_;
    std::string folder_path_ = folder_.Path().string();
    std::string config_home_;
    std::optional<qs_test::EnvOverride> conf_;
};

// An NSS database (sql: format) in a folder of its own, with the password
// given (empty: a database without password).
class NssDb {
public:
    explicit NssDb(const std::string& password);
    const std::string& Path() const { return path_; }
    // A file holding the password (mode 0600), for QUILLSTROKE_NSSDB_PASSWORD_FILE.
    std::string PasswordFile() const { return password_file_; }
    // Imports a certificate and its key through a PKCS #12 file.
    PlacedCertificate Import(const std::string& nickname, const storetool::NewCertOptions& options) const;
    // Imports one made elsewhere (the same certificate in two sources).
    PlacedCertificate Import(const std::string& nickname, const CertMaterial& material) const;

private:
    qs_test::TempFolder folder_;
    std::string path_ = (folder_.Path() / "db").string();
    std::string password_file_ = (folder_.Path() / "password").string();
    std::string password_;
};

}  // namespace qs_test
