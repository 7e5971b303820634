#pragma once
// Owning handles for the OpenSSL objects that the certificate store, the
// signer and the store tool use, so that every exit path releases them.

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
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
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BN_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, OpenSslDeleter<EVP_MD_CTX_free>>;

// A stack of certificates, released with the certificates in it.
struct X509StackFree {
    void operator()(STACK_OF(X509) * certs) const { sk_X509_pop_free(certs, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// Memory that OpenSSL allocated and handed over (OPENSSL_free releases it).
struct OpenSslFree {
    void operator()(void* memory) const { OPENSSL_free(memory); }
};
template <class T>
using OpenSslMemory = std::unique_ptr<T, OpenSslFree>;

// Takes a new reference on a certificate that someone else owns.
inline X509Ptr ShareX509(X509* cert) {
    if (cert != nullptr) X509_up_ref(cert);
    return X509Ptr(cert);
}

}  // namespace certstore
