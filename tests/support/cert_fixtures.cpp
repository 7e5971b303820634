/*
 * Makes throw-away certificates and keys for tests, places them in a temporary store folder, and
 * examines detached signatures in two separate ways: by running the openssl program over them and
 * by reading their PKCS #7 structure. SignatureFormProblem joins the two: it asks openssl first,
 * then compares what InspectSignature found with what ShapeOf expects for the form. Setup steps
 * that are checked throw through Fail, whereas a signature that does not hold is reported in the
 * return value, so a test can tell a broken fixture from a bad signature.
 */
#include "tests/support/cert_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>

#include "base/unique_fd.h"
#include "certstore/folder/directory_store.h"
#include "os/spawn.h"
#include "tools/store/entry_writer.h"

namespace qs_test {
namespace {

// In seconds (86400), the unit of the validity offsets in the presets below.
constexpr std::int64_t kDay = 24 * 3600;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("certificate fixture: " + what); }

// An object that OpenSSL does not know comes out as "UNDEF", so an unexpected attribute still
// shows up in a list of names.
std::string ObjectName(const ASN1_OBJECT* object) { return OBJ_nid2sn(OBJ_obj2nid(object)); }

// mkstemp replaces the six X's inside `pattern` and creates the file, which reserves the name. The
// file stays on disk, so the caller has to unlink it.
std::string TempName(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    const base::UniqueFd file(::mkstemp(pattern.data()));
    if (!file.Valid()) Fail("cannot create a temporary file");
    return pattern;
}

}  // namespace

// Copies by length, not up to a zero byte, because the BIO may hold binary data such as the PKCS
// #12 file below. The BIO keeps its own buffer.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string CertPem(X509* cert) {
    certstore::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return BioText(bio.get());
}

// The digest covers the whole DER certificate; certstore's ThumbprintText does the spelling, so
// the text matches what that function gives elsewhere.
std::string CertThumbprint(X509* cert) {
    certstore::Sha1Digest digest{};
    unsigned int length = 0;
    X509_digest(cert, EVP_sha1(), digest.data(), &length);
    return certstore::ThumbprintText(digest);
}

void WriteTextFile(const std::string& path, std::string_view bytes, unsigned mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) Fail("cannot write " + path);
    }
    // Set after the stream is closed, so a mode without write permission cannot hinder this
    // writing. chmod also gives the exact bits, whatever the umask.
    if (::chmod(path.c_str(), mode) != 0) Fail("cannot chmod " + path);
}

// Throws if either step fails, so a returned thumbprint means that the entry was written.
std::string TempStore::AddCertificate(const std::string& name, const storetool::NewCertOptions& options) {
    const base::Result<storetool::MadeCert> made = storetool::MakeSelfSignedCert(options);
    if (!made) Fail(made.error().text);
    const base::Result<void> written = storetool::WritePemEntry(path_, name, made->cert.get(), made->key.get(), true);
    if (!written) Fail(written.error().text);
    return CertThumbprint(made->cert.get());
}

void TempStore::WriteFile(const std::string& name, std::string_view bytes, unsigned mode) const {
    WriteTextFile(EntryPath(name), bytes, mode);
}

std::unique_ptr<qs_test::ScopedStoreOverride> TempStore::UseAsMyStore() const {
    // The opener holds its own copy of the path, not a pointer to this object. The folder still
    // disappears with the TempStore, so the store must outlive its use through the override.
    const std::string path = path_;
    return std::make_unique<qs_test::ScopedStoreOverride>([path] { return certstore::OpenDirectoryStore(path); });
}

// The window runs from one day back to 30 days ahead, which keeps the present well inside it. An
// empty subject leaves the default of NewCertOptions in place.
storetool::NewCertOptions ValidCert(storetool::KeyKind key, const std::string& subject) {
    storetool::NewCertOptions options;
    options.key = key;
    if (!subject.empty()) options.subject = subject;
    options.not_before_offset = -kDay;
    options.not_after_offset = 30 * kDay;
    return options;
}

// Takes the key and subject settings from ValidCert and moves only the window: it opened 30 days
// ago and closed one day ago.
storetool::NewCertOptions ExpiredCert(storetool::KeyKind key) {
    storetool::NewCertOptions options = ValidCert(key);
    options.not_before_offset = -30 * kDay;
    options.not_after_offset = -kDay;
    return options;
}

// The window opens one day from now and closes 29 days later, so a test run today falls before it.
storetool::NewCertOptions NotYetValidCert(storetool::KeyKind key) {
    storetool::NewCertOptions options = ValidCert(key);
    options.not_before_offset = kDay;
    options.not_after_offset = 30 * kDay;
    return options;
}

// All fields describe one certificate and key, so a test can load any of the encodings and expect
// the same thumbprint.
CertMaterial MakeCertMaterial(const storetool::NewCertOptions& options, const char* password) {
    const base::Result<storetool::MadeCert> made = storetool::MakeSelfSignedCert(options);
    if (!made) Fail(made.error().text);
    CertMaterial material;
    material.thumbprint = CertThumbprint(made->cert.get());
    certstore::BioPtr key_bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and reading it needs no passphrase.
    PEM_write_bio_PrivateKey(key_bio.get(), made->key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    material.cert_pem = CertPem(made->cert.get());
    material.key_pem = BioText(key_bio.get());

    // The null adds no further certificates; the zeros let OpenSSL choose its default algorithms,
    // iteration counts and key type.
    certstore::Pkcs12Ptr p12(
        PKCS12_create(password, "fixture", made->key.get(), made->cert.get(), nullptr, 0, 0, 0, 0, 0));
    if (!p12) Fail("cannot make a PKCS #12 file");
    certstore::BioPtr p12_bio(BIO_new(BIO_s_mem()));
    i2d_PKCS12_bio(p12_bio.get(), p12.get());
    material.pkcs12 = BioText(p12_bio.get());
    // Empties this thread's OpenSSL error queue, so that later code does not take a leftover entry
    // for its own error.
    ERR_clear_error();
    return material;
}

namespace {

// The hash of the first ESSCertIDv2 in a DER SigningCertificateV2, read
// element by element (SEQUENCE { SEQUENCE OF ESSCertIDv2 { [AlgorithmIdentifier
// DEFAULT sha256,] OCTET STRING certHash, ... }, ... }), as lower-case hex
// when its algorithm is SHA-256; empty otherwise.
std::string FirstCertIdV2Sha256(const ASN1_STRING* der) {
    const unsigned char* at = der->data;
    const unsigned char* const end = der->data + der->length;
    long length = 0;
    int tag = 0, cls = 0;
    // Reads one element header and leaves `at` on the first content byte, with `length` and `tag`
    // describing that content. Calling it again therefore steps into the element; skipping one
    // takes `at += length` first. Bit 0x80 marks a malformed header, and the last test keeps the
    // content inside the buffer.
    const auto next = [&]() {
        return at < end && !(ASN1_get_object(&at, &length, &tag, &cls, end - at) & 0x80) && length <= end - at;
    };
    // SigningCertificateV2, its certs, the first ESSCertIDv2.
    for (int depth = 0; depth < 3; ++depth)
        if (!next() || tag != V_ASN1_SEQUENCE) return "";
    if (!next()) return "";
    // The algorithm is optional: when it is left out, SHA-256 is implied and the element just read
    // is already the hash.
    if (tag == V_ASN1_SEQUENCE) {
        // Below 128 the length takes one byte, so tag and length are two bytes together. A content
        // length of 13, for example, makes d2i read 15 bytes from `at - 2`.
        const unsigned char* algorithm_at = at - 2;  // back to the header for d2i (short lengths only)
        X509_ALGOR* algorithm = length < 128 ? d2i_X509_ALGOR(nullptr, &algorithm_at, length + 2) : nullptr;
        const bool sha256 = algorithm != nullptr && OBJ_obj2nid(algorithm->algorithm) == NID_sha256;
        X509_ALGOR_free(algorithm);
        if (!sha256) return "";
        // Only the header was consumed so far; this passes the algorithm's content to reach the
        // hash.
        at += length;
        if (!next()) return "";
    }
    if (tag != V_ASN1_OCTET_STRING) return "";
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // High half first: the byte 0xa7 becomes "a7", and a 32-byte hash gives 64 digits.
    for (long i = 0; i < length; ++i) {
        hex += kHex[at[i] >> 4];
        hex += kHex[at[i] & 15];
    }
    return hex;
}

}  // namespace

// Fills the facts from the outer structure inwards. An early return keeps those found so far and
// leaves the rest at their defaults, so `parsed` can be true while the signer's fields are empty.
SignatureFacts InspectSignature(const std::vector<std::uint8_t>& der) {
    SignatureFacts facts;
    const unsigned char* cursor = der.data();
    certstore::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    // d2i moves `cursor` past what it read; requiring it to stop at the very end rejects extra
    // bytes after the structure.
    if (!p7 || cursor != der.data() + der.size() || !PKCS7_type_is_signed(p7.get())) return facts;
    facts.parsed = true;
    facts.detached = PKCS7_get_detached(p7.get()) != 0;
    STACK_OF(X509)* certs = p7->d.sign->cert;
    facts.certificate_count = certs != nullptr ? sk_X509_num(certs) : 0;

    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
    // The signer facts have room for one signer, so none or several leave them unset.
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) return facts;
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    // Looks among the embedded certificates for the signer's issuer and serial number. The result
    // belongs to `p7` and must not be freed here.
    if (X509* cert = PKCS7_cert_from_signer_info(p7.get(), signer)) facts.signer_thumbprint = CertThumbprint(cert);
    X509_ALGOR* digest = nullptr;
    PKCS7_SIGNER_INFO_get0_algs(signer, nullptr, &digest, nullptr);
    if (digest != nullptr) facts.digest_algorithm = ObjectName(digest->algorithm);

    STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_signed_attributes(signer);
    // Without signed attributes the stack is null and its count is -1, so the loop does not run.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i)
        facts.signed_attributes.push_back(ObjectName(X509_ATTRIBUTE_get0_object(sk_X509_ATTRIBUTE_value(attributes, i))));
    std::sort(facts.signed_attributes.begin(), facts.signed_attributes.end());

    // Both time types are in UTC, hence timegm and not mktime. Without the attribute the time
    // stays 0.
    if (ASN1_TYPE* time = PKCS7_get_signed_attribute(signer, NID_pkcs9_signingTime)) {
        std::tm tm{};
        if (time->type == V_ASN1_UTCTIME && ASN1_TIME_to_tm(time->value.utctime, &tm) == 1)
            facts.signing_time = timegm(&tm);
        else if (time->type == V_ASN1_GENERALIZEDTIME && ASN1_TIME_to_tm(time->value.generalizedtime, &tm) == 1)
            facts.signing_time = timegm(&tm);
    }
    // For a SEQUENCE, OpenSSL keeps the value as undecoded DER with its header, which is where the
    // reader above starts.
    if (ASN1_TYPE* ess = PKCS7_get_signed_attribute(signer, NID_id_smime_aa_signingCertificateV2);
        ess != nullptr && ess->type == V_ASN1_SEQUENCE)
        facts.signing_certificate_v2_sha256 = FirstCertIdV2Sha256(ess->value.sequence);
    ERR_clear_error();
    return facts;
}

// Lower-case like FirstCertIdV2Sha256, so the two strings can be compared directly; empty if the
// digest fails.
std::string CertSha256(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::string hex;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return hex;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

namespace {

// The openssl program reads its input from files, so both inputs go to temporary ones, which are
// removed before the result is returned.
bool VerifyWith(const std::vector<std::uint8_t>& der, std::string_view content, const std::string& ca_file,
                std::string& output, const std::vector<std::string>& extra) {
    const std::string signature_path = TempName("qs-sig-");
    const std::string content_path = TempName("qs-content-");
    WriteTextFile(signature_path, std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
    WriteTextFile(content_path, content);
    // -binary keeps openssl from translating line ends, which would change the signed bytes. -out
    // discards the verified content, which would otherwise mix with the messages in `output`.
    std::vector<std::string> command = {"openssl", "cms",     "-verify",    "-binary", "-inform",
                                        "DER",     "-in",     signature_path, "-content", content_path,
                                        "-CAfile", ca_file,   "-out",       "/dev/null"};
    command.insert(command.end(), extra.begin(), extra.end());
    const int status = RunProgram(command, output);
    ::unlink(signature_path.c_str());
    ::unlink(content_path.c_str());
    // A program that could not be started gives -1 and so counts as not verified; `output` then
    // holds the reason.
    return status == 0;
}

}  // namespace

bool VerifyWithOpenSsl(const std::vector<std::uint8_t>& der, std::string_view content, const std::string& ca_file,
                       std::string& output, bool check_time) {
    return VerifyWith(der, content, ca_file, output,
                      check_time ? std::vector<std::string>{} : std::vector<std::string>{"-no_check_time"});
}

bool VerifyCadesWithOpenSsl(const std::vector<std::uint8_t>& der, std::string_view content,
                            const std::string& ca_file, std::string& output) {
    return VerifyWith(der, content, ca_file, output, {"-cades"});
}

// The third attribute depends on the form: signingTime, or the signing-certificate-v2 attribute
// for CAdES. Its name comes from OBJ_nid2sn, as in ObjectName, and the list is sorted as in
// InspectSignature, because the two lists are compared element by element.
FormShape ShapeOf(certstore::SignatureForm form) {
    FormShape shape;
    shape.digest_algorithm = form == certstore::SignatureForm::kPkcs7Sha1 ? "SHA1" : "SHA256";
    shape.signed_attributes = {"contentType", "messageDigest"};
    shape.signed_attributes.push_back(form == certstore::SignatureForm::kCadesSha256
                                          ? OBJ_nid2sn(NID_id_smime_aa_signingCertificateV2)
                                          : "signingTime");
    std::sort(shape.signed_attributes.begin(), shape.signed_attributes.end());
    return shape;
}

// Stops at the first check that fails, and names the form in the message.
std::string SignatureFormProblem(const std::vector<std::uint8_t>& der, std::string_view content,
                                 const std::string& cert_path, certstore::SignatureForm form) {
    const std::string name(certstore::SignatureFormName(form));
    std::string output;
    const bool cades = form == certstore::SignatureForm::kCadesSha256;
    if (!(cades ? VerifyCadesWithOpenSsl(der, content, cert_path, output)
                : VerifyWithOpenSsl(der, content, cert_path, output)))
        return name + ": openssl cms -verify" + (cades ? " -cades" : "") + " refused it: " + output;
    const SignatureFacts facts = InspectSignature(der);
    const FormShape shape = ShapeOf(form);
    if (!facts.parsed || !facts.detached || facts.certificate_count != 1) return name + ": not a detached SignedData with one certificate";
    if (facts.digest_algorithm != shape.digest_algorithm)
        return name + ": digest " + facts.digest_algorithm + ", not " + shape.digest_algorithm;
    if (facts.signed_attributes != shape.signed_attributes) {
        std::string found;
        for (const std::string& attribute : facts.signed_attributes) found += " " + attribute;
        return name + ": signed attributes" + found;
    }
    if (cades) {
        certstore::BioPtr bio(BIO_new_file(cert_path.c_str(), "r"));
        certstore::X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        ERR_clear_error();
        if (!cert) return name + ": cannot read " + cert_path;
        // A signature whose attribute uses another hash algorithm has an empty string here and is
        // reported by this same check.
        if (facts.signing_certificate_v2_sha256 != CertSha256(cert.get()))
            return name + ": signing-certificate-v2 holds \"" + facts.signing_certificate_v2_sha256 +
                   "\", not the certificate's SHA-256";
    }
    return "";
}

// When the program cannot be run, `output` receives the error text in place of the program's own.
int RunProgram(const std::vector<std::string>& argv, std::string& output) {
    os::SpawnOptions options;
    options.search_path = true;
    options.stdin_path = "/dev/null";
    options.stderr_to_stdout = true;
    // A session of its own: the program has no terminal to prompt on.
    options.new_session = true;
    const base::Result<os::ProgramResult> result = os::RunProgram(argv, options);
    output = result ? result->output : result.error().text;
    return result ? result->exit_status : -1;
}

ProgramRun RunProgram(const std::vector<std::string>& argv) {
    ProgramRun run;
    run.status = RunProgram(argv, run.output);
    return run;
}

}  // namespace qs_test
