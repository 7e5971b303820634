/*
 * Serves signing certificates from a folder of entry files. OpenDirectoryStore lists the folder
 * once, keeps the names that IsStoreEntryName accepts and sorts them; Next then opens and decodes
 * files in that order until one gives a certificate. A file is read only when the walk reaches it,
 * so one removed since the listing is warned about and passed over. A loaded entry works from the
 * certificate and key it owns, not from its file.
 */
#include "certstore/directory_store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/trace.h"
#include "base/xdg_dirs.h"
#include "certstore/cert_files.h"
#include "certstore/cert_sha1.h"
#include "certstore/cert_summary.h"
#include "certstore/pkcs7_signer.h"
#include "os/file_mode.h"
#include "os/unique_fd.h"

namespace certstore {
namespace {

// Lets the unique_ptr in OpenDirectoryStore close the folder on every return, also when listing
// fails halfway.
struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Only `text` is lowered, so `suffix` must be given in lower case: "A.PEM" matches ".pem", but
// nothing matches ".PEM". The size check keeps the substr position from wrapping below zero.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

class DirectoryStoreCertificate final : public StoreCertificate {
public:
    DirectoryStoreCertificate(X509Ptr cert, EvpPkeyPtr key, std::string entry)
        : cert_(std::move(cert)),
          key_(std::move(key)),
          entry_(std::move(entry)),
          sha1_(CertificateSha1(cert_.get())) {}

    std::optional<Sha1Digest> Sha1Hash() const override { return sha1_; }

    int VerifyTimeValidityNow() const override { return ValidityNow(cert_.get()); }

    std::unique_ptr<DetachedSignature> SignDetached(const std::uint8_t* data, std::size_t size) const override {
        return Sign(data, size);
    }

    std::unique_ptr<DetachedSignature> SignDetachedHashed(const ContentHash& content) const override {
        return Sign(content);
    }

    CertificateSummary Describe() const override {
        CertificateSummary summary = SummarizeCertificate(cert_.get(), key_.get());
        summary.entry = entry_;
        summary.origin = entry_;
        summary.has_key = key_ != nullptr;
        return summary;
    }

    // Told by the certificate's public key, as for every source; an RSA key
    // always gives exactly this length.
    std::optional<std::size_t> MaxSignatureSize() const override {
        // The bound needs only the certificate, but an entry without a key makes no signature, so
        // it gives no size.
        if (!key_) return std::nullopt;
        return DetachedPkcs7SizeBound(cert_.get());
    }

    bool HasPrivateKey() const override { return key_ != nullptr; }

private:
    // Signs with the entry's key; `content` is what SignDetachedPkcs7 takes
    // after the certificate and key (the bytes, or their hash).
    template <typename... Content>
    std::unique_ptr<DetachedSignature> Sign(const Content&... content) const {
        if (!key_) return nullptr;
        std::vector<std::uint8_t> der;
        if (!SignDetachedPkcs7(cert_.get(), key_.get(), content..., der)) return nullptr;
        return std::make_unique<DerSignature>(std::move(der));
    }

    // Must stay declared before sha1_, whose initialiser reads it: members are initialised in
    // declaration order.
    X509Ptr cert_;
    EvpPkeyPtr key_;
    std::string entry_;
    std::optional<Sha1Digest> sha1_;
};

class DirectoryStore final : public CertificateStore {
public:
    DirectoryStore(std::string path, std::vector<std::string> names, StoreWarning warn)
        : path_(std::move(path)), names_(std::move(names)), warn_(std::move(warn)) {}

    std::unique_ptr<StoreCertificate> Next() override {
        while (next_ < names_.size()) {
            // Steps on before loading, so an entry that is passed over is not tried again by the
            // next call.
            const std::string& name = names_[next_++];
            if (auto cert = Load(name)) return cert;
        }
        return nullptr;
    }

private:
    void Warn(const std::string& name, const std::string& reason) const {
        if (warn_) {
            warn_(name, reason);
        } else {
            base::Trace("quillstroke store: " + name + ": " + reason);
        }
    }

    // Null means that the entry is passed over and Next goes on to the following name.
    std::unique_ptr<StoreCertificate> Load(const std::string& name) const {
        const std::string path = path_ + "/" + name;
        // O_NONBLOCK keeps a FIFO without a writer from hanging the open, and O_NOCTTY keeps a
        // terminal from becoming the controlling one; the file type is known only after fstat.
        os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd.Valid()) {
            Warn(name, std::string("skipped: cannot be read (") + std::strerror(errno) + ")");
            return nullptr;
        }
        struct stat info {};
        SensitiveBytes bytes;
        // Asks the open descriptor, not the path, so the mode checked below belongs to the file
        // whose bytes are read even if the name is replaced meanwhile. The error is kept in a
        // variable because closing the descriptor may change errno.
        int error = ::fstat(fd.Get(), &info) != 0 ? errno : 0;
        if (error == 0 && !S_ISREG(info.st_mode)) {
            return nullptr;  // a directory or device that happens to carry an entry name
        }
        if (error == 0) error = ReadWholeFile(fd.Get(), kMaxStoreEntryBytes, bytes);
        fd.Close();
        if (error == EFBIG) {
            Warn(name, "skipped: larger than an entry can be");
            return nullptr;
        }
        if (error != 0) {
            Warn(name, std::string("skipped: cannot be read (") + std::strerror(error) + ")");
            return nullptr;
        }

        const CertFileFormat format = SniffCertFileFormat(bytes.View());
        // PKCS #12 counts as holding a key without a look inside; other content counts when the
        // end of a PEM private key label appears in it. So a certificate-only PEM file may have
        // mode 0644, while one with a key is skipped at 0640 and accepted at 0600.
        const bool holds_key =
            format == CertFileFormat::kPkcs12 || bytes.View().find("PRIVATE KEY-----") != std::string_view::npos;
        // As ssh does with identity files: a key that others can read is not used.
        if (holds_key && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
            Warn(name, "skipped: holds a private key but its permissions " + os::FileModeText(info.st_mode) +
                           " let group or others read it; run chmod 600 on it");
            return nullptr;
        }

        CertFileContent content = ReadCertFile(bytes.View(), format, nullptr);
        // A key mismatch warns but still yields an entry, unlike the other failures, which end the
        // load here.
        switch (content.status) {
            case CertFileStatus::kOk:
                break;
            case CertFileStatus::kKeyMismatch:
                Warn(name, "its private key does not belong to its certificate; it cannot sign");
                break;
            case CertFileStatus::kPasswordNeeded:
                Warn(name, "skipped: protected by a password; store entries must be password-less "
                           "(import it with quillstroke-store import)");
                return nullptr;
            default:
                Warn(name, "skipped: " + CertFileStatusText(content.status));
                return nullptr;
        }
        return MakeStoreCertificate(std::move(content.cert), std::move(content.key), name);
    }

    std::string path_;
    std::vector<std::string> names_;
    StoreWarning warn_;
    std::size_t next_ = 0;
};

}  // namespace

// The environment variable wins whenever it is set. Otherwise a data home of /home/u/.local/share
// gives /home/u/.local/share/quillstroke/my, and an empty data home gives an empty path.
std::string DefaultStorePath() {
    // Set to the empty string, it turns the directory store off.
    if (const char* store = std::getenv("QUILLSTROKE_STORE")) return store;
    const std::filesystem::path data_home = base::XdgDataHome();
    return data_home.empty() ? std::string() : (data_home / "quillstroke" / "my").string();
}

// The leading-dot test also refuses a file named just ".pem".
bool IsStoreEntryName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    return EndsWithNoCase(name, ".pem") || EndsWithNoCase(name, ".p12") || EndsWithNoCase(name, ".pfx");
}

// Null when the folder cannot be opened or its listing breaks off, so a partial list is never
// served as the whole store.
std::unique_ptr<CertificateStore> OpenDirectoryStore(const std::string& path, StoreWarning warn) {
    const std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(path.c_str()));
    if (!dir) return nullptr;
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return nullptr;
            break;
        }
        if (IsStoreEntryName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    // readdir promises no order. This one goes by bytes: "10.pem" comes before "9.pem", and
    // "B.pem" before "a.pem".
    std::sort(names.begin(), names.end());
    return std::make_unique<DirectoryStore>(path, std::move(names), std::move(warn));
}

// Takes ownership of both. A null `key` is allowed and gives an entry that cannot sign; a null
// `cert` gives null.
std::unique_ptr<StoreCertificate> MakeStoreCertificate(X509Ptr cert, EvpPkeyPtr key, std::string entry) {
    if (!cert) return nullptr;
    return std::make_unique<DirectoryStoreCertificate>(std::move(cert), std::move(key), std::move(entry));
}

}  // namespace certstore
