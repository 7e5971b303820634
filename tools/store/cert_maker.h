#pragma once
// Making a key pair and a self-signed certificate for trying the broker out
// and for tests.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "certstore/openssl_types.h"

namespace storetool {

enum class KeyKind { kRsa, kEc };

struct NewCertOptions {
    std::string subject = "CN=Quillstroke Test Signer";  // "CN=a,O=b" or "/CN=a/O=b"
    KeyKind key = KeyKind::kRsa;                         // RSA 2048 or EC P-256
    // Validity period, in seconds from now (either may be negative).
    std::int64_t not_before_offset = 0;
    std::int64_t not_after_offset = 365LL * 24 * 3600;
};

struct MadeCert {
    certstore::X509Ptr cert;
    certstore::EvpPkeyPtr key;
};

// The certificate and its key; fails, saying why, for a subject that cannot
// be read or a period that ends before it begins.
base::Result<MadeCert> MakeSelfSignedCert(const NewCertOptions& options);

}  // namespace storetool
