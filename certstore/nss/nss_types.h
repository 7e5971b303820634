#pragma once
// Owning handles for the NSS objects that the NSS database source holds, so
// that every one is released before its database is closed.

#include <memory>

#include "certstore/nss/nss_library.h"

namespace certstore {

// Calls NSS's own free function for the object (NSS is loaded by then).
template <auto Member>
struct NssDeleter {
    template <typename Object>
    void operator()(Object* object) const {
        (Nss().*Member)(object);
    }
};

using NssCertPtr = std::unique_ptr<CERTCertificate, NssDeleter<&NssFunctions::CERT_DestroyCertificate>>;
using NssCertListPtr = std::unique_ptr<CERTCertList, NssDeleter<&NssFunctions::CERT_DestroyCertList>>;
using NssPrivateKeyPtr = std::unique_ptr<SECKEYPrivateKey, NssDeleter<&NssFunctions::SECKEY_DestroyPrivateKey>>;
using NssSlotPtr = std::unique_ptr<PK11SlotInfo, NssDeleter<&NssFunctions::PK11_FreeSlot>>;

// An NSS database opened read-only with NSS_InitContext; closed when the last
// holder (the store and each of its entries) lets go.
// A login to its key store is kept while the database is (the password is
// asked once per connection) and logged out before it closes.
class NssDatabase {
public:
    explicit NssDatabase(NSSInitContext* context) : context_(context) {}
    ~NssDatabase() {
        if (logged_in_) Nss().PK11_Logout(logged_in_.get());
        logged_in_.reset();
        Nss().NSS_ShutdownContext(context_);
    }
    NssDatabase(const NssDatabase&) = delete;
    NssDatabase& operator=(const NssDatabase&) = delete;

    // `slot` was logged in for a signature: it stays so until the database closes.
    void KeepLogin(PK11SlotInfo* slot) {
        if (!logged_in_) logged_in_.reset(Nss().PK11_ReferenceSlot(slot));
    }

private:
    NSSInitContext* context_;
    NssSlotPtr logged_in_;
};

}  // namespace certstore
