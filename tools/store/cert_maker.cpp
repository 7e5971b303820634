/*
 * Makes a key pair and an X.509 certificate signed with that same key. The subject text is split
 * into parts, each part becomes a name entry, and Make then fills in serial number, names, period,
 * public key and extensions before it signs. That order matters, since the key identifiers are
 * computed from fields set earlier and the signature covers them all. MakeSelfSignedCert wraps
 * Make and clears OpenSSL's error queue whatever the outcome.
 */
#include "tools/store/cert_maker.h"

#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "base/text.h"

namespace storetool {
namespace {

using NamePtr = std::unique_ptr<X509_NAME, certstore::OpenSslDeleter<X509_NAME_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, certstore::OpenSslDeleter<X509_EXTENSION_free>>;

// Splits "CN=a,O=b" (backslash escapes a comma) or "/CN=a/O=b" into parts.
std::vector<std::string> SplitSubject(const std::string& subject) {
    const bool slashed = !subject.empty() && subject.front() == '/';
    const char separator = slashed ? '/' : ',';
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = slashed ? 1 : 0; i < subject.size(); ++i) {
        const char c = subject[i];
        // The character after a backslash is taken literally, so "CN=a\,b,O=c" gives "CN=a,b" and
        // "O=c". A backslash at the very end has nothing to escape and is kept.
        if (c == '\\' && i + 1 < subject.size()) {
            current.push_back(subject[++i]);
        } else if (c == separator) {
            parts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last part has no separator after it and is added here. An empty subject, or one that
    // ends in a separator, thus yields an empty part, which ParseSubject refuses.
    parts.push_back(std::move(current));
    return parts;
}

base::Result<NamePtr> ParseSubject(const std::string& subject) {
    NamePtr name(X509_NAME_new());
    if (!name) return base::Fail("cannot build the subject name");
    for (const std::string& raw : SplitSubject(subject)) {
        const std::string_view part = base::TrimBlanks(raw, " ");
        const auto equals = part.find('=');
        // Both sides of the first '=' must be there. Later ones belong to the value: "CN=a=b" has
        // the field CN and the value "a=b".
        if (equals == std::string_view::npos || equals == 0 || equals + 1 == part.size()) {
            return base::Fail("the subject \"" + subject + "\" is not of the form CN=name,O=organisation");
        }
        const std::string field(base::TrimBlanks(part.substr(0, equals), " "));
        const std::string value(base::TrimBlanks(part.substr(equals + 1), " "));
        // The first -1 lets OpenSSL measure the value as a C string. The second with the 0 appends
        // the entry as a component of its own, so the name keeps the order of the text.
        if (X509_NAME_add_entry_by_txt(name.get(), field.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) != 1) {
            return base::Fail("the subject field \"" + field +
                              "\" is not a known name attribute (use CN, O, OU, C, L, ST, emailAddress)");
        }
    }
    return name;
}

bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    // X509_add_ext stores a copy, so `extension` is still freed here. The pointer is null when
    // OpenSSL cannot build the extension from `value`.
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
    return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

// Gives a null pointer when generation fails; Make tests for it.
certstore::EvpPkeyPtr GenerateKey(KeyKind kind) {
    if (kind == KeyKind::kEc) return certstore::EvpPkeyPtr(EVP_EC_gen("P-256"));
    return certstore::EvpPkeyPtr(EVP_RSA_gen(2048));
}

base::Result<MadeCert> Make(const NewCertOptions& options) {
    // Equal offsets pass; only an end before the beginning is refused. The check runs first, so no
    // key is generated in vain.
    if (options.not_after_offset < options.not_before_offset) {
        return base::Fail("the certificate would expire before it becomes valid");
    }
    const base::Result<NamePtr> subject = ParseSubject(options.subject);
    if (!subject) return base::FailWith(subject.error());
    // Borrowed from `subject`, which has to stay alive until the name has been copied into the
    // certificate.
    X509_NAME* const name = subject->get();
    certstore::EvpPkeyPtr key = GenerateKey(options.key);
    if (!key) return base::Fail("cannot generate a key pair");

    certstore::X509Ptr cert(X509_new());
    unsigned char serial_bytes[16];
    if (!cert || RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) return base::Fail("cannot create the certificate");
    // A first byte of 9C becomes 1C and then 5C. It ends up between 40 and 7F, so the number takes
    // 16 bytes in DER with no 00 before it.
    serial_bytes[0] &= 0x7F;  // a positive serial number
    serial_bytes[0] |= 0x40;  // of full length
    const certstore::BignumPtr serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
    const bool serial_set =
        serial != nullptr && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr;

    // The && chain stops at the first failure. Subject and issuer get the same name, as the
    // certificate is its own issuer.
    bool ok = serial_set && X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
              X509_set_subject_name(cert.get(), name) == 1 && X509_set_issuer_name(cert.get(), name) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(options.not_before_offset)) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(options.not_after_offset)) != nullptr &&
              X509_set_pubkey(cert.get(), key.get()) == 1;
    if (ok) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
        // The order counts: "hash" needs the public key set above, and "keyid:always" copies the
        // subject key identifier from the issuer, here this same certificate, so that extension
        // must already be in place.
        ok = AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature,nonRepudiation") &&
             AddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash") &&
             AddExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers every field; a later change would make it
    // invalid.
    if (!ok || X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return base::Fail("cannot create the certificate");
    return MadeCert{std::move(cert), std::move(key)};
}

}  // namespace

base::Result<MadeCert> MakeSelfSignedCert(const NewCertOptions& options) {
    base::Result<MadeCert> made = Make(options);
    ERR_clear_error();
    return made;
}

}  // namespace storetool
