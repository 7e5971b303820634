/*
 * Verifies one signature with OpenSSL against a certificate loaded once at construction. Verify
 * goes from cheap structural checks to the cryptographic one and stops at the first that fails,
 * leaving its reason in the caller's string.
 */
#include "tests/soak/signature_check.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>

namespace soak {
namespace {

using CmsPtr = std::unique_ptr<CMS_ContentInfo, certstore::OpenSslDeleter<CMS_ContentInfo_free>>;

using CertStackPtr = certstore::X509StackPtr;

std::string OpenSslError() {
    // Takes the oldest queued error and drops the rest, so that a later failure does not report
    // leftovers from this one.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no detail from OpenSSL";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

SignatureChecker::SignatureChecker(const std::string& cert_pem_path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(cert_pem_path.c_str(), "re"), &std::fclose);
    if (!file) throw std::runtime_error("cannot open the certificate " + cert_pem_path);
    cert_.reset(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
    if (!cert_) throw std::runtime_error("no certificate in " + cert_pem_path + ": " + OpenSslError());
}

bool SignatureChecker::Verify(std::string_view der, std::string_view content, std::string& why) const {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
    if (!cms) {
        why = "the signature does not parse: " + OpenSslError();
        return false;
    }
    if (CMS_is_detached(cms.get()) != 1) {
        why = "the signature is not detached";
        return false;
    }
    // The get1 call hands over a stack that the caller must free, or null when there are no
    // certificates.
    CertStackPtr carried(CMS_get1_certs(cms.get()));
    if (!carried || sk_X509_num(carried.get()) != 1 || X509_cmp(sk_X509_value(carried.get(), 0), cert_.get()) != 0) {
        why = "the signature does not carry exactly the signer's certificate";
        return false;
    }
    // The signer must be our certificate (no other is looked at); whether it
    // chains to a trust anchor is not the broker's business.
    CertStackPtr signers(sk_X509_new_null());
    certstore::X509Ptr signer = certstore::ShareX509(cert_.get());
    // The push returns the new number of elements, so zero or less means that signer still owns
    // its reference and frees it on return.
    if (!signers || sk_X509_push(signers.get(), signer.get()) <= 0) {
        why = "out of memory";
        return false;
    }
    static_cast<void>(signer.release());  // the stack owns it now
    // An empty view may hold a null pointer, which BIO_new_mem_buf refuses.
    certstore::BioPtr data(BIO_new_mem_buf(content.empty() ? "" : content.data(), static_cast<int>(content.size())));
    // CMS_BINARY keeps line endings untouched, and CMS_NOINTERN ignores the carried certificates
    // when looking for the signer.
    const int flags = CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY;
    if (!data || CMS_verify(cms.get(), signers.get(), nullptr, data.get(), nullptr, flags) != 1) {
        why = "the signature does not verify over the bytes sent: " + OpenSslError();
        return false;
    }
    return true;
}

}  // namespace soak
