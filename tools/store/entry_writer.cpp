/*
 * Turns a certificate and its private key into one PEM file inside a store folder, and creates
 * that folder when needed. WritePemEntry has EntryText build the whole text in memory before
 * os::WriteFileAtomically gets the bytes, so a failed encoding touches no file. It neither creates
 * the folder nor checks the name: EnsureStoreDirectory and IsValidEntryName do that and have to
 * run first.
 */
#include "tools/store/entry_writer.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "certstore/cert_store.h"
#include "certstore/openssl_types.h"
#include "os/atomic_file.h"

namespace storetool {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// The PEM text of the entry in memory that is wiped when freed.
certstore::BioPtr EntryText(X509* cert, EVP_PKEY* key) {
    certstore::BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio) return nullptr;
    if (PEM_write_bio_X509(bio.get(), cert) != 1) return nullptr;
    // The null cipher leaves the key unencrypted, so no password callback is needed.
    if (PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return nullptr;
    return bio;
}

}  // namespace

base::Result<void> EnsureStoreDirectory(const std::string& path) {
    if (path.empty()) return base::Fail("no store folder is known (set HOME or give --store DIR)");
    // Each pass makes one more level: "/a/b" gives "/a", then "/a/b". The search starts at 1 so
    // that a leading slash does not yield an empty prefix.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            // Saved first, because building the message may change errno.
            const int error = errno;
            return base::Fail("cannot create the store folder " + prefix + ": " + ErrnoText(error), error);
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    // EEXIST is also what mkdir reports for a plain file of that name, so the type is checked
    // here.
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return base::Fail("the store " + path + " is not a folder");
    }
    return {};
}

bool IsValidEntryName(std::string_view name) {
    constexpr std::string_view kSuffix = ".pem";
    if (name.size() <= kSuffix.size() || name.front() == '.') return false;
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    return name.substr(name.size() - kSuffix.size()) == kSuffix && name.size() <= 255;
}

std::string DefaultEntryName(const std::optional<certstore::Sha1Digest>& thumbprint) {
    return thumbprint ? certstore::ThumbprintText(*thumbprint) + ".pem" : std::string("certificate.pem");
}

base::Result<void> WritePemEntry(const std::string& store, const std::string& name, X509* cert, EVP_PKEY* key,
                                 bool replace) {
    const std::string target = store + "/" + name;
    certstore::BioPtr text = EntryText(cert, key);
    // Drops what a failed encoding left in OpenSSL's error queue, so that later calls do not find
    // it there.
    ERR_clear_error();
    if (!text) return base::Fail("cannot encode the certificate and its key");
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so `text` must live until the write is done.
    const long size = BIO_get_mem_data(text.get(), &data);

    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data),
                                              static_cast<std::size_t>(size));
    const auto written = os::WriteFileAtomically(target, bytes, 0600, replace);
    if (written) return {};
    const os::AtomicWriteFailure& failure = written.error();
    if (failure.step == os::AtomicWriteFailure::Step::kPlace && failure.error == EEXIST) {
        return base::Fail("the store already has an entry " + name + " (use --force to replace it)", EEXIST);
    }
    return base::Fail("cannot write to the store " + store + ": " + ErrnoText(failure.error), failure.error);
}

}  // namespace storetool
