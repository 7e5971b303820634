#include "certstore/folder/directory_store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/trace.h"
#include "base/unique_fd.h"
#include "certstore/cert_files.h"
#include "certstore/cert_sha1.h"
#include "certstore/cert_summary.h"
#include "certstore/file_identity.h"
#include "certstore/folder/kept_entries.h"
#include "certstore/pkcs7_signer.h"
#include "os/file_mode.h"
#include "os/trusted_file.h"

namespace certstore {
namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

class DirectoryStoreCertificate final : public StoreCertificate {
public:
    DirectoryStoreCertificate(std::shared_ptr<const DecodedEntry> decoded, std::string entry)
        : decoded_(std::move(decoded)), entry_(std::move(entry)) {}

    std::optional<Sha1Digest> Sha1Hash() const override { return decoded_->sha1; }

    int VerifyTimeValidityNow() const override { return ValidityNow(Cert()); }

    SignResult SignDetached(const std::uint8_t* data, std::size_t size, SignatureForm form) const override {
        return Sign(form, data, size);
    }

    // A hash that does not sign is tried again from the content itself,
    // which asks for nothing.
    std::optional<SignResult> SignDetachedHashed(const ContentHash& content, SignatureForm form) const override {
        SignResult signature = Sign(form, content);
        if (!signature) return std::nullopt;
        return signature;
    }

    CertificateSummary Describe() const override {
        CertificateSummary summary = SummarizeCertificate(Cert(), Key());
        summary.entry = entry_;
        summary.origin = entry_;
        summary.has_key = Key() != nullptr;
        return summary;
    }

    // Told by the certificate's public key, as for every source; an RSA key
    // always gives exactly this length.
    std::optional<std::size_t> MaxSignatureSize(SignatureForm form) const override {
        if (!Key()) return std::nullopt;
        return DetachedPkcs7SizeBound(Cert(), form);
    }

    bool HasPrivateKey() const override { return Key() != nullptr; }

private:
    X509* Cert() const { return decoded_->cert.get(); }
    EVP_PKEY* Key() const { return decoded_->key.get(); }

    // Signs with the entry's key; `content` is what SignDetachedPkcs7 takes
    // after the certificate and key (the bytes, or their hash). An entry
    // has nothing to tell about a failure beyond that it made no signature.
    template <typename... Content>
    SignResult Sign(SignatureForm form, const Content&... content) const {
        if (!Key()) return Refuse(SignRefusal::Reason::kUnexplained);
        base::Result<std::vector<std::uint8_t>> der = SignDetachedPkcs7(Cert(), Key(), content..., form);
        if (!der) return Refuse(SignRefusal::Reason::kUnexplained);
        return std::make_unique<DerSignature>(std::move(*der));
    }

    // Shared with what the store keeps between walks.
    std::shared_ptr<const DecodedEntry> decoded_;
    std::string entry_;
};

std::shared_ptr<const DecodedEntry> Decoded(X509Ptr cert, EvpPkeyPtr key) {
    auto decoded = std::make_shared<DecodedEntry>();
    decoded->sha1 = CertificateSha1(cert.get());
    decoded->cert = std::move(cert);
    decoded->key = std::move(key);
    return decoded;
}

class DirectoryStore final : public CertificateStore {
public:
    DirectoryStore(KeptFolder folder, StoreWarning warn) : folder_(std::move(folder)), warn_(std::move(warn)) {}

    std::unique_ptr<StoreCertificate> Next() override {
        const std::vector<std::string>& names = *folder_.names;
        while (next_ < names.size()) {
            const std::size_t index = next_++;
            if (auto cert = Load(index, names[index])) return cert;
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

    // What the entry gave, from what is kept while the file is unchanged;
    // otherwise read now, and kept.
    std::unique_ptr<StoreCertificate> Load(std::size_t index, const std::string& name) const {
        std::optional<EntryOutcome> outcome = KeptOutcome(folder_, index);
        if (!outcome) {
            const timespec read_start = FileClockNow();
            std::optional<ReadEntry> read = Read(name);
            if (!read) return nullptr;
            KeepOutcome(folder_, index, read->info, read_start, read->outcome);
            outcome = std::move(read->outcome);
        }
        for (const std::string& warning : outcome->warnings) Warn(name, warning);
        if (!outcome->decoded) return nullptr;
        return std::make_unique<DirectoryStoreCertificate>(std::move(outcome->decoded), name);
    }

    // What reading an entry file gave, and the status of the file read.
    struct ReadEntry {
        EntryOutcome outcome;
        struct stat info {};
    };

    // Reads and decodes the entry file. Nullopt, with the reason said, when
    // it cannot be read (nothing is then known about its content to keep).
    std::optional<ReadEntry> Read(const std::string& name) const {
        const std::string path = folder_.path + "/" + name;
        base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (!fd.Valid() && errno == ELOOP) {
            // A symbolic link: its target, and every folder on the way
            // there, must be as safe from other users as the store folder.
            auto target = os::OpenTrustedFile(path, os::FinalLink::kFollow);
            if (!target) {
                Warn(name, "skipped: " + target.error().text);
                return std::nullopt;
            }
            fd = std::move(*target);
        } else if (!fd.Valid()) {
            Warn(name, std::string("skipped: cannot be read (") + std::strerror(errno) + ")");
            return std::nullopt;
        }
        ReadEntry read;
        if (::fstat(fd.Get(), &read.info) != 0) {
            Warn(name, std::string("skipped: cannot be read (") + std::strerror(errno) + ")");
            return std::nullopt;
        }
        if (!S_ISREG(read.info.st_mode)) {
            return std::nullopt;  // a directory or device that happens to carry an entry name
        }
        const base::Result<SensitiveBytes> bytes = ReadWholeFile(fd.Get(), kMaxStoreEntryBytes);
        fd.Close();
        EntryOutcome& outcome = read.outcome;
        if (!bytes && bytes.error().error_number == EFBIG) {
            outcome.warnings.push_back("skipped: larger than an entry can be");
            return read;
        }
        if (!bytes) {
            Warn(name, "skipped: cannot be read (" + bytes.error().text + ")");
            return std::nullopt;
        }

        const CertFileFormat format = SniffCertFileFormat(bytes->View());
        const bool holds_key =
            format == CertFileFormat::kPkcs12 || bytes->View().find("PRIVATE KEY-----") != std::string_view::npos;
        // As ssh does with identity files: a key that others can read is not used.
        if (holds_key && (read.info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
            outcome.warnings.push_back("skipped: holds a private key but its permissions " +
                                       os::FileModeText(read.info.st_mode) +
                                       " let group or others read it; run chmod 600 on it");
            return read;
        }

        CertFileContent content = ReadCertFile(bytes->View(), format, nullptr);
        switch (content.status) {
            case CertFileStatus::kOk:
                break;
            case CertFileStatus::kKeyMismatch:
                outcome.warnings.push_back("its private key does not belong to its certificate; it cannot sign");
                break;
            case CertFileStatus::kPasswordNeeded:
                outcome.warnings.push_back("skipped: protected by a password; store entries must be password-less "
                                           "(import it with quillstroke-store import)");
                return read;
            default:
                outcome.warnings.push_back("skipped: " + CertFileStatusText(content.status));
                return read;
        }
        if (content.cert) outcome.decoded = Decoded(std::move(content.cert), std::move(content.key));
        return read;
    }

    KeptFolder folder_;
    StoreWarning warn_;
    std::size_t next_ = 0;
};

}  // namespace

bool IsStoreEntryName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    return EndsWithNoCase(name, ".pem") || EndsWithNoCase(name, ".p12") || EndsWithNoCase(name, ".pfx");
}

base::Result<std::unique_ptr<CertificateStore>> OpenDirectoryStore(const std::string& path, StoreWarning warn) {
    // The entries' keys sign for the user: a folder on the way that another
    // user can change could put other entries, or another folder, in place.
    // A folder that is missing or unreadable is said below, as it always was.
    if (auto checked = os::OpenTrustedFolder(path); !checked) {
        const os::TrustedFileFailure& failure = checked.error();
        if (failure.kind != os::TrustedFileFailure::Kind::kMissing &&
            failure.kind != os::TrustedFileFailure::Kind::kUnreadable) {
            return base::Fail(failure.text, failure.error);
        }
    }
    base::Result<KeptFolder> folder = KeptFolderOf(path);
    if (!folder) return base::FailWith(std::move(folder.error()));
    return std::make_unique<DirectoryStore>(std::move(*folder), std::move(warn));
}

}  // namespace certstore
