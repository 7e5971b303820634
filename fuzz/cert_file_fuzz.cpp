// Feeds arbitrary bytes to the reader of certificate files, PEM and
// PKCS #12, as the store finds them in its folder and as people bring them
// for import: with no password (as the store reads its entries) and, where
// one is needed, with a wrong one. It must never crash, leak or read out of
// bounds, and a key must come only with a certificate it was accepted for.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "certstore/cert_files.h"

namespace {

// A key comes only with a certificate it belongs to; no certificate, no key.
void Check(const certstore::CertFileContent& content) {
    using certstore::CertFileStatus;
    if (content.status == CertFileStatus::kOk && !content.cert) __builtin_trap();
    if (content.status != CertFileStatus::kOk && content.key) __builtin_trap();
    if (content.status == CertFileStatus::kNoCertificate && content.cert) __builtin_trap();
    if (certstore::CertFileStatusText(content.status).empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const certstore::CertFileFormat format = certstore::SniffCertFileFormat(bytes);
    const certstore::CertFileContent unprotected = certstore::ReadCertFile(bytes, format, nullptr);
    Check(unprotected);
    if (unprotected.status == certstore::CertFileStatus::kPasswordNeeded) {
        Check(certstore::ReadCertFile(bytes, format, "not the password"));
    }
    return 0;
}
