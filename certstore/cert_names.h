#pragma once
// Texts of the names in a certificate (its subject, its issuer), for people.

#include <string>

#include <openssl/x509.h>

namespace certstore {

// The whole name, RFC 2253 escaped, in the order written: "CN=Jane Doe, O=Example".
std::string NameText(const X509_NAME* name);

// The first entry of kind `nid` (NID_commonName, NID_organizationName, ...)
// of the name, as UTF-8; empty when there is none.
std::string NameEntryText(const X509_NAME* name, int nid);

}  // namespace certstore
