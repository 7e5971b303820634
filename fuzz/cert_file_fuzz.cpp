// Feeds arbitrary bytes to the reader of certificate files, PEM and
// PKCS #12, as the store finds them in its folder and as people bring them
// for import: with no password (as the store reads its entries) and, where
// one is needed, with a wrong one. It must never crash, leak or read out of
// bounds, and what it returns must agree with its status.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "certstore/cert_files.h"

namespace {

void Check(const certstore::CertFileContent& content) {
    using certstore::CertFileStatus;
    const bool has_cert = content.cert != nullptr;
    switch (content.status) {
        case CertFileStatus::kOk:
            if (!has_cert) __builtin_trap();
            break;
        case CertFileStatus::kNoCertificate:
        case CertFileStatus::kMalformed:
            if (has_cert || content.key) __builtin_trap();
            break;
        default:
            if (content.key) __builtin_trap();
            break;
    }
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
