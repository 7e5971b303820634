#pragma once
// Owning handles for the OpenSSL objects that the certificate store and the
// signer pass around, so that every exit path releases them.

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace certstore {

template <auto FreeFn>
struct OpenSslDeleter {
    template <typename T>
    void operator()(T* p) const {
        FreeFn(p);
    }
};

using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO_free_all>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, OpenSslDeleter<PKCS7_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OpenSslDeleter<PKCS12_free>>;

// Takes a new reference on a certificate that someone else owns.
inline X509Ptr ShareX509(X509* cert) {
    if (cert != nullptr) X509_up_ref(cert);
    return X509Ptr(cert);
}

}  // namespace certstore
