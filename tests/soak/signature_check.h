#pragma once
// Checks a SignCert reply in this process: a detached PKCS #7 signature over
// exactly the bytes sent, made with the store's certificate and carrying it.

#include <string>
#include <string_view>

#include "certstore/openssl_types.h"

namespace soak {

class SignatureChecker {
public:
    // Reads the signer's certificate from a PEM file; throws
    // std::runtime_error when it cannot.
    explicit SignatureChecker(const std::string& cert_pem_path);

    // True when `der` verifies; otherwise false with the reason in `why`.
    bool Verify(std::string_view der, std::string_view content, std::string& why) const;

private:
    certstore::X509Ptr cert_;
};

}  // namespace soak
