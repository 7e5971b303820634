#pragma once
// The built-in certificate store: a directory of entry files, walked in
// file-name order. An entry is a PEM file holding one certificate and its
// private key (".pem"), or a password-less PKCS #12 file (".p12", ".pfx").
// Hidden files and other names are not entries.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "certstore/cert_store.h"
#include "certstore/openssl_types.h"

namespace certstore {

// Opens the directory at `path`; the failure says why (in the words of its
// errno) when it is missing or unreadable. `warn` hears of each entry passed
// over, with its file name; without it, each goes to a trace line.
base::Result<std::unique_ptr<CertificateStore>> OpenDirectoryStore(const std::string& path, StoreWarning warn = {});

bool IsStoreEntryName(std::string_view name);

// Entry file size limit; larger files are not entries.
inline constexpr std::size_t kMaxStoreEntryBytes = 1 << 20;

}  // namespace certstore
