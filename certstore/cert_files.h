#pragma once
// Reading a certificate and its private key from the bytes of a PEM or PKCS #12
// file, as the store keeps them and as people bring them for import.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "certstore/openssl_types.h"

namespace certstore {

enum class CertFileFormat { kPem, kPkcs12 };

enum class CertFileStatus {
    kOk,
    kNoCertificate,    // no certificate could be found or decoded
    kMalformed,        // not a PKCS #12 structure, or a key that cannot be decoded
    kPasswordNeeded,   // the key or the PKCS #12 file is protected and no password was given
    kWrongPassword,    // the given password does not open it
    kKeyMismatch,      // the private key does not belong to the certificate
    kLegacyPkcs12,     // a PKCS #12 file encrypted with an algorithm that OpenSSL no longer offers by
                       // default (RC2, as old exports use): it must be converted first
};

struct CertFileContent {
    CertFileStatus status = CertFileStatus::kNoCertificate;
    X509Ptr cert;     // set unless the status is kNoCertificate or kMalformed
    EvpPkeyPtr key;   // set only when the status is kOk and the file has a key
};

// The format by content: PEM text has a "-----BEGIN" line, anything else is
// taken as DER PKCS #12.
CertFileFormat SniffCertFileFormat(std::string_view bytes);

// Reads the first certificate and the first private key. `password` may be
// null: an unprotected key or a password-less PKCS #12 file needs none, and
// nothing is ever prompted for.
CertFileContent ReadCertFile(std::string_view bytes, CertFileFormat format, const char* password);

// A short explanation for a person, e.g. "the private key does not belong to
// the certificate". Never includes key material.
std::string CertFileStatusText(CertFileStatus status);

// Bytes that are wiped when they are released (file contents holding keys).
class SensitiveBytes {
public:
    SensitiveBytes() = default;
    ~SensitiveBytes();
    // Moving hands over the one buffer: nothing is left behind to wipe.
    SensitiveBytes(SensitiveBytes&&) noexcept = default;
    SensitiveBytes(const SensitiveBytes&) = delete;
    SensitiveBytes& operator=(const SensitiveBytes&) = delete;

    std::vector<char>& Data() { return bytes_; }
    std::string_view View() const { return {bytes_.data(), bytes_.size()}; }

private:
    std::vector<char> bytes_;
};

// Reads a whole open file, refusing files over `limit` bytes. The failure
// carries the errno (EFBIG when the file is too large) and its text.
base::Result<SensitiveBytes> ReadWholeFile(int fd, std::size_t limit);

}  // namespace certstore
