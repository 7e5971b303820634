#pragma once
// The PKCS #11 source: certificates on smart cards, USB tokens and eID cards,
// reached through the modules registered with p11-kit (or the one that the
// URI names with module-path) and selected by a PKCS #11 URI (RFC 7512). A
// certificate is offered when the token shows a key with the same CKA_ID (a
// private key, or before login the public key of the pair). The private key
// never leaves the token: it signs there, after a login with the user's PIN,
// which is asked for at signing time (the URI's pin-source file, else the
// PinAsker).

#include <memory>
#include <string>

#include "base/result.h"
#include "certstore/cert_store.h"

namespace certstore {

// Opens the tokens that `uri` selects; the failure says why when the URI is
// unusable, no module loads or no present token matches. `warn` hears of each
// certificate and token passed over.
base::Result<std::unique_ptr<CertificateStore>> OpenPkcs11Store(const std::string& uri, const StoreWarning& warn);

}  // namespace certstore
