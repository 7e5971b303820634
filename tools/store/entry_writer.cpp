#include "tools/store/entry_writer.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "platform/cert_store.h"
#include "platform/openssl_types.h"

namespace storetool {
namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The PEM text of the entry in memory that is wiped when freed.
platform::BioPtr EntryText(X509* cert, EVP_PKEY* key) {
    platform::BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio) return nullptr;
    if (PEM_write_bio_X509(bio.get(), cert) != 1) return nullptr;
    if (PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return nullptr;
    return bio;
}

void SyncDirectory(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool EnsureStoreDirectory(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no store folder is known (set HOME or give --store DIR)";
        return false;
    }
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create the store folder " + prefix + ": " + ErrnoText(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "the store " + path + " is not a folder";
        return false;
    }
    return true;
}

bool IsValidEntryName(std::string_view name) {
    constexpr std::string_view kSuffix = ".pem";
    if (name.size() <= kSuffix.size() || name.front() == '.') return false;
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    return name.substr(name.size() - kSuffix.size()) == kSuffix && name.size() <= 255;
}

std::string DefaultEntryName(const std::optional<platform::Sha1Digest>& thumbprint) {
    return thumbprint ? platform::ThumbprintText(*thumbprint) + ".pem" : std::string("certificate.pem");
}

bool WritePemEntry(const std::string& store, const std::string& name, X509* cert, EVP_PKEY* key, bool replace,
                   std::string& error) {
    const std::string target = store + "/" + name;
    platform::BioPtr text = EntryText(cert, key);
    ERR_clear_error();
    if (!text) {
        error = "cannot encode the certificate and its key";
        return false;
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(text.get(), &data);

    // The temporary name is hidden, so a walk of the store never sees it.
    std::string temp = store + "/." + name + ".XXXXXX";
    std::vector<char> temp_path(temp.begin(), temp.end());
    temp_path.push_back('\0');
    const int fd = ::mkostemp(temp_path.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) {
        error = "cannot write to the store " + store + ": " + ErrnoText(errno);
        return false;
    }
    temp.assign(temp_path.data());
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, data, static_cast<std::size_t>(size)) && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error = "cannot write to the store " + store + ": " + ErrnoText(saved);
        return false;
    }

    // link() refuses to overwrite; rename() replaces in one step.
    const int placed = replace ? ::rename(temp.c_str(), target.c_str()) : ::link(temp.c_str(), target.c_str());
    saved = errno;
    if (!replace || placed != 0) ::unlink(temp.c_str());
    if (placed != 0) {
        error = saved == EEXIST ? "the store already has an entry " + name + " (use --force to replace it)"
                                : "cannot write to the store " + store + ": " + ErrnoText(saved);
        return false;
    }
    SyncDirectory(store);
    return true;
}

}  // namespace storetool
