#pragma once
// Owning handles for the NSS objects that the NSS database source holds, so
// that every one is released before its database is closed.

#include <memory>

#include <cert.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>

#include "certstore/openssl_types.h"

namespace certstore {

// The same deleter as for OpenSSL's objects: it calls the library's own free function.
template <auto FreeFn>
using NssDeleter = OpenSslDeleter<FreeFn>;

using NssCertPtr = std::unique_ptr<CERTCertificate, NssDeleter<CERT_DestroyCertificate>>;
using NssCertListPtr = std::unique_ptr<CERTCertList, NssDeleter<CERT_DestroyCertList>>;
using NssPrivateKeyPtr = std::unique_ptr<SECKEYPrivateKey, NssDeleter<SECKEY_DestroyPrivateKey>>;
using NssSlotPtr = std::unique_ptr<PK11SlotInfo, NssDeleter<PK11_FreeSlot>>;

// An NSS database opened read-only with NSS_InitContext; closed when the last
// holder (the store and each of its entries) lets go.
class NssDatabase {
public:
    explicit NssDatabase(NSSInitContext* context) : context_(context) {}
    ~NssDatabase() { NSS_ShutdownContext(context_); }
    NssDatabase(const NssDatabase&) = delete;
    NssDatabase& operator=(const NssDatabase&) = delete;

private:
    NSSInitContext* context_;
};

}  // namespace certstore
