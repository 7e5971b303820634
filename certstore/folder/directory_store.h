#pragma once
// The built-in certificate store: a directory of entry files, walked in
// file-name order. An entry is a PEM file holding one certificate and its
// private key (".pem"), or a password-less PKCS #12 file (".p12", ".pfx").
// Hidden files and other names are not entries.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "certstore/cert_store.h"
#include "certstore/openssl_types.h"

namespace certstore {

// $QUILLSTROKE_STORE, else $XDG_DATA_HOME/quillstroke/my, else
// ~/.local/share/quillstroke/my. Empty when QUILLSTROKE_STORE is set to the
// empty string (the directory store is off) or no home directory is known.
std::string DefaultStorePath();

// Told about each entry that the walk passes over or cannot fully use, with
// the entry's file name and the reason. The default writes a trace line.
using StoreWarning = std::function<void(const std::string& entry, const std::string& reason)>;

// Opens the directory at `path`; null when it is missing or unreadable.
std::unique_ptr<CertificateStore> OpenDirectoryStore(const std::string& path, StoreWarning warn = {});

bool IsStoreEntryName(std::string_view name);

// The store's entry type around a certificate and its key (key may be null).
std::unique_ptr<StoreCertificate> MakeStoreCertificate(X509Ptr cert, EvpPkeyPtr key, std::string entry);

// Entry file size limit; larger files are not entries.
inline constexpr std::size_t kMaxStoreEntryBytes = 1 << 20;

}  // namespace certstore
