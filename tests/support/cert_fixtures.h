#pragma once
// Test helpers: a throw-away certificate store filled with real certificates,
// and facts read back from detached signatures.

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certstore/cert_store.h"
#include "certstore/my_store.h"
#include "tests/support/env_override.h"
#include "tests/support/scoped_override.h"
#include "tools/store/cert_maker.h"

namespace qs_test {

// Makes OpenMyStore open what the given opener opens (empty: the store over
// the sources that the environment sets) for the lifetime of the object.
using ScopedStoreOverride = ScopedOverride<certstore::StoreOpener, certstore::SetStoreOpener>;

// A temporary store folder (mode 0700), removed with its content at the end.
class TempStore {
public:
    const std::string& Path() const { return path_; }
    std::string EntryPath(const std::string& name) const { return path_ + "/" + name; }

    // Makes a self-signed certificate and stores it (certificate and key in
    // one PEM file, mode 0600) as entry `name`. Returns its thumbprint text.
    std::string AddCertificate(const std::string& name, const storetool::NewCertOptions& options = {});

    // Writes `bytes` as file `name` with `mode`.
    void WriteFile(const std::string& name, std::string_view bytes, unsigned mode = 0600) const;

    // Makes OpenMyStore open this store for the lifetime of the result.
    std::unique_ptr<qs_test::ScopedStoreOverride> UseAsMyStore() const;

private:
    qs_test::TempFolder folder_;
    std::string path_ = folder_.Path().string();
};

// Validity presets for NewCertOptions.
// ValidCert takes the subject ("CN=..,O=..") too, when one is given.
storetool::NewCertOptions ValidCert(storetool::KeyKind key = storetool::KeyKind::kRsa, const std::string& subject = {});
storetool::NewCertOptions ExpiredCert(storetool::KeyKind key = storetool::KeyKind::kRsa);
storetool::NewCertOptions NotYetValidCert(storetool::KeyKind key = storetool::KeyKind::kRsa);

// The PEM text of a new certificate and its key, and the same as a PKCS #12
// file protected by `password` ("" for a password-less one).
struct CertMaterial {
    std::string thumbprint;
    std::string cert_pem;
    std::string key_pem;
    std::string pkcs12;
};
CertMaterial MakeCertMaterial(const storetool::NewCertOptions& options, const char* password);

// What a memory BIO holds; a certificate's PEM text, and its thumbprint text.
std::string BioText(BIO* bio);
std::string CertPem(X509* cert);
std::string CertThumbprint(X509* cert);

// Writes `bytes` to `path`, replacing what is there, and gives the file
// `mode` (throws when it cannot).
void WriteTextFile(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// What a DER PKCS #7 detached signature says about itself.
struct SignatureFacts {
    bool parsed = false;
    bool detached = false;
    int certificate_count = 0;
    std::string signer_thumbprint;          // of the certificate that matches the signer
    std::string digest_algorithm;           // short name, e.g. "SHA1"
    std::vector<std::string> signed_attributes;  // short names, sorted
    std::time_t signing_time = 0;
    // The SHA-256 (lower-case hex) that the ESS signing-certificate-v2
    // attribute binds the signer's certificate with; empty without one.
    std::string signing_certificate_v2_sha256;
};
SignatureFacts InspectSignature(const std::vector<std::uint8_t>& der);

// Runs `openssl cms -verify -binary -inform DER` over the signature and the
// content, with `ca_file` as the only trust anchor. True when it verifies;
// `output` gets what openssl printed. Without `check_time`, certificates
// outside their validity period are accepted.
bool VerifyWithOpenSsl(const std::vector<std::uint8_t>& der, std::string_view content, const std::string& ca_file,
                       std::string& output, bool check_time = true);
// The same with `-cades` as well: openssl also checks that the ESS
// signing-certificate(-v2) attribute names the signer's certificate.
bool VerifyCadesWithOpenSsl(const std::vector<std::uint8_t>& der, std::string_view content,
                            const std::string& ca_file, std::string& output);

// The SHA-256 of the certificate's DER, lower-case hex.
std::string CertSha256(X509* cert);

// What a signature in `form` carries (as SignatureFacts names them): its
// digest algorithm and its signed attributes, sorted.
struct FormShape {
    std::string digest_algorithm;
    std::vector<std::string> signed_attributes;
};
FormShape ShapeOf(certstore::SignatureForm form);

// Checks `der` against `form` with the signer's certificate in the PEM file
// `cert_path`: openssl cms verifies it over `content` (with -cades for the
// CAdES form), and it has the form's digest and signed attributes, and in
// the CAdES form the signing-certificate-v2 hash of that certificate (and so
// no signing time). Empty when all holds, else what does not.
std::string SignatureFormProblem(const std::vector<std::uint8_t>& der, std::string_view content,
                                 const std::string& cert_path, certstore::SignatureForm form);

// Runs a program (no shell, in a session of its own: no terminal, standard
// input /dev/null) and returns its exit status, -1 when it could not run;
// standard output and error are collected into `output`.
int RunProgram(const std::vector<std::string>& argv, std::string& output);

// The same run, its exit status and output in one value.
struct ProgramRun {
    int status = -1;
    std::string output;  // standard output and error together
};
ProgramRun RunProgram(const std::vector<std::string>& argv);

}  // namespace qs_test
