#pragma once
// Adding entries to a directory store: the directory is created private
// (0700), and each entry file is written whole or not at all, mode 0600.

#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/result.h"
#include "certstore/cert_store.h"

namespace storetool {

// Creates `path` and any missing parents with mode 0700. Fails when it
// cannot be created or is not a directory.
base::Result<void> EnsureStoreDirectory(const std::string& path);

// An entry name a person may choose: a plain file name ending in ".pem".
bool IsValidEntryName(std::string_view name);

// "<THUMBPRINT>.pem", or "certificate.pem" when the thumbprint is unknown.
std::string DefaultEntryName(const std::optional<certstore::Sha1Digest>& thumbprint);

// Writes the certificate and its unencrypted private key as the PEM entry
// `name` in the store at `store`: a temporary file, flushed to disk, then moved
// into place. An existing entry of that name is replaced only when `replace`.
base::Result<void> WritePemEntry(const std::string& store, const std::string& name, X509* cert, EVP_PKEY* key,
                                 bool replace);

}  // namespace storetool
