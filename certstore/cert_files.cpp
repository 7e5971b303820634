/*
 * Turns the bytes of a PEM or PKCS #12 file into a certificate, an optional key and a status.
 * SniffCertFileFormat picks the format and ReadCertFile passes the bytes to ReadPem or ReadPkcs12;
 * a successful read ends in Finish, which keeps a key only if it matches the certificate. Failures
 * are told by the status alone, since OpenSSL's error queue is emptied before returning.
 * ReadWholeFile loads a file into a buffer that is wiped on release.
 */
#include "certstore/cert_files.h"

#include <cerrno>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <unistd.h>

namespace certstore {
namespace {

// Hands OpenSSL the caller's password, or none: never a terminal prompt.
int PasswordCallback(char* buf, int size, int /*rwflag*/, void* user) {
    const char* password = static_cast<const char*>(user);
    if (password == nullptr) return 0;
    const std::size_t length = std::strlen(password);
    // A password longer than OpenSSL's buffer is not cut short: the answer is length 0, as for a
    // missing one.
    if (length > static_cast<std::size_t>(size)) return 0;
    std::memcpy(buf, password, length);
    return static_cast<int>(length);
}

// The BIO reads straight from `bytes` without copying them, so they must outlive it.
BioPtr MemoryBio(std::string_view bytes) {
    return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

bool Contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// Accepts the key only when it belongs to the certificate.
CertFileContent Finish(X509Ptr cert, EvpPkeyPtr key) {
    CertFileContent content;
    content.cert = std::move(cert);
    // A key that does not match is freed on return while the certificate is still handed back. No
    // key at all is fine and gives kOk.
    if (key && X509_check_private_key(content.cert.get(), key.get()) != 1) {
        content.status = CertFileStatus::kKeyMismatch;
        return content;
    }
    content.key = std::move(key);
    content.status = CertFileStatus::kOk;
    return content;
}

CertFileContent ReadPem(std::string_view bytes, const char* password) {
    // The status stays at the struct's default, kNoCertificate, until a certificate has been
    // decoded.
    CertFileContent content;
    BioPtr cert_bio = MemoryBio(bytes);
    if (!cert_bio) return content;
    X509Ptr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, PasswordCallback, nullptr));
    if (!cert) return content;

    // This ending is shared by the plain, "RSA" and "ENCRYPTED" private key headings. A file
    // without it counts as a certificate alone.
    if (!Contains(bytes, "PRIVATE KEY-----")) return Finish(std::move(cert), nullptr);

    // A second BIO starts again at the first byte: the first one has already moved past the
    // certificate, and the key may stand before it.
    BioPtr key_bio = MemoryBio(bytes);
    if (!key_bio) return content;
    EvpPkeyPtr key(PEM_read_bio_PrivateKey_ex(key_bio.get(), nullptr, PasswordCallback,
                                              const_cast<char*>(password), nullptr, nullptr));
    if (!key) {
        // PKCS #8 keys show their encryption in the heading, older PEM keys in a Proc-Type line. A
        // key that fails to decode without either mark is kMalformed; with one, a null password
        // gives kPasswordNeeded and any other kWrongPassword.
        const bool encrypted = Contains(bytes, "ENCRYPTED PRIVATE KEY-----") || Contains(bytes, "Proc-Type: 4,ENCRYPTED");
        content.cert = std::move(cert);
        content.status = !encrypted                ? CertFileStatus::kMalformed
                         : password == nullptr     ? CertFileStatus::kPasswordNeeded
                                                   : CertFileStatus::kWrongPassword;
        return content;
    }
    return Finish(std::move(cert), std::move(key));
}

// Whether OpenSSL failed for want of an algorithm (one of its legacy
// provider's, such as RC2), as the errors it queued say.
bool UnsupportedAlgorithm() {
    unsigned long code = 0;
    // ERR_get_error removes each entry it returns, so this search uses up the queue and can be
    // made only once per failure.
    while ((code = ERR_get_error()) != 0) {
        if (ERR_GET_REASON(code) == ERR_R_UNSUPPORTED) return true;
    }
    return false;
}

// Finds out from the MAC, where there is one, which password opens the file, and then parses with
// that one. This is what lets a wrong password be told apart from damage or an unsupported
// algorithm.
CertFileContent ReadPkcs12(std::string_view bytes, const char* password) {
    CertFileContent content;
    content.status = CertFileStatus::kMalformed;
    BioPtr bio = MemoryBio(bytes);
    if (!bio) return content;
    Pkcs12Ptr p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) return content;

    // A password-less file is opened with no password or the empty one; any
    // other needs the caller's.
    const char* use = password;
    const bool has_mac = PKCS12_mac_present(p12.get()) == 1;
    if (has_mac) {
        // No password and the empty one are different inputs to the PKCS #12 key derivation, so
        // both are tried. They come before the caller's, so a password given for a file that needs
        // none is ignored instead of being reported as wrong.
        if (PKCS12_verify_mac(p12.get(), nullptr, 0) == 1) {
            use = nullptr;
        } else if (PKCS12_verify_mac(p12.get(), "", 0) == 1) {
            use = "";
        } else if (password == nullptr) {
            content.status = CertFileStatus::kPasswordNeeded;
            return content;
        } else if (PKCS12_verify_mac(p12.get(), password, -1) != 1) {
            content.status = CertFileStatus::kWrongPassword;
            return content;
        }
    }

    EVP_PKEY* raw_key = nullptr;
    X509* raw_cert = nullptr;
    STACK_OF(X509)* raw_extra = nullptr;
    const int parsed = PKCS12_parse(p12.get(), use, &raw_key, &raw_cert, &raw_extra);
    // The owners take the raw pointers before the result is checked, so each return below frees
    // whatever was parsed.
    EvpPkeyPtr key(raw_key);
    X509Ptr cert(raw_cert);
    X509StackPtr extra(raw_extra);  // chains are not kept: signatures carry the signer alone
    if (parsed != 1) {
        // Without a MAC nothing has tested the password yet, so a failure with none given asks for
        // one. Otherwise the errors that the parse queued decide between kLegacyPkcs12 and
        // kMalformed.
        content.status = !has_mac && password == nullptr ? CertFileStatus::kPasswordNeeded
                         : UnsupportedAlgorithm()        ? CertFileStatus::kLegacyPkcs12
                                                         : CertFileStatus::kMalformed;
        return content;
    }
    if (!cert) {
        content.status = CertFileStatus::kNoCertificate;
        return content;
    }
    return Finish(std::move(cert), std::move(key));
}

}  // namespace

CertFileFormat SniffCertFileFormat(std::string_view bytes) {
    // The marker may stand anywhere, so text before the first PEM block is allowed. Empty input is
    // taken as PKCS #12 and ReadCertFile then reports it as kMalformed.
    return Contains(bytes, "-----BEGIN") ? CertFileFormat::kPem : CertFileFormat::kPkcs12;
}

CertFileContent ReadCertFile(std::string_view bytes, CertFileFormat format, const char* password) {
    CertFileContent content = format == CertFileFormat::kPem ? ReadPem(bytes, password)
                                                             : ReadPkcs12(bytes, password);
    // Failed attempts, such as the password probes, leave entries in this thread's error queue,
    // which a later OpenSSL caller could take for its own.
    ERR_clear_error();
    return content;
}

std::string CertFileStatusText(CertFileStatus status) {
    switch (status) {
        case CertFileStatus::kOk: return "ok";
        case CertFileStatus::kNoCertificate: return "no certificate found";
        case CertFileStatus::kMalformed: return "the file is damaged or not in PEM or PKCS #12 form";
        case CertFileStatus::kPasswordNeeded: return "the private key is protected by a password";
        case CertFileStatus::kWrongPassword: return "wrong password";
        case CertFileStatus::kKeyMismatch: return "the private key does not belong to the certificate";
        case CertFileStatus::kLegacyPkcs12:
            return "a PKCS #12 file encrypted with an old algorithm (such as RC2) that must be converted first";
    }
    return "unknown error";
}

SensitiveBytes::~SensitiveBytes() {
    // A compiler may drop a plain memset on memory that is about to be freed; OPENSSL_cleanse is
    // made to stay. A moved-from object has an empty vector and skips this.
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

base::Result<SensitiveBytes> ReadWholeFile(int fd, std::size_t limit) {
    SensitiveBytes out;
    std::vector<char>& bytes = out.Data();
    // Reserve once up front so that growth never leaves unwiped copies behind.
    bytes.reserve(limit + 1);
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before the calls below can change errno.
            const int error = errno;
            OPENSSL_cleanse(chunk, sizeof chunk);
            return base::Fail(std::strerror(error), error);
        }
        if (n == 0) break;
        // Checked before the insert, so the vector never outgrows its reserve. With a limit of
        // 5000, chunks of 4096 and 904 bytes are accepted, and one byte more makes 5001 and fails.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            OPENSSL_cleanse(chunk, sizeof chunk);
            return base::Fail("larger than " + std::to_string(limit) + " bytes", EFBIG);
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    OPENSSL_cleanse(chunk, sizeof chunk);
    return out;
}

}  // namespace certstore
