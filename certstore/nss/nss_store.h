#pragma once
// The NSS database source: the certificates of an NSS database (sql: format,
// e.g. ~/.pki/nssdb or a Firefox profile) that have their private key in it.
// The database is opened read-only, with its own key store only: modules
// registered in it are not loaded (tokens come through the PKCS #11 source).
// Signing logs in with the database's password when it has one, asked for at
// signing time (QUILLSTROKE_NSSDB_PASSWORD_FILE, else the PinAsker);
// NSS makes the signature, so the key never leaves the database.

#include <memory>
#include <string>

#include "base/result.h"
#include "certstore/cert_store.h"

namespace certstore {

// Opens the database in `directory`; the failure says why it cannot be
// opened. `warn` hears of each certificate passed over.
base::Result<std::unique_ptr<CertificateStore>> OpenNssStore(const std::string& directory, const StoreWarning& warn);

// The database opened last stays open between walks while its files are
// unchanged; this closes it (at exit). Certificates still held keep it open
// until they are released.
void ReleaseKeptNssDatabase();

}  // namespace certstore
