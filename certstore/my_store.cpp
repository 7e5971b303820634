#include "certstore/my_store.h"

#include <cerrno>
#include <cstring>
#include <memory_resource>
#include <unordered_set>
#include <utility>

#include "base/trace.h"
#include "certstore/nss/nss_store.h"
#include "certstore/pkcs11/pkcs11_store.h"

namespace certstore {
namespace {

void TraceWarning(const std::string& entry, const std::string& reason) {
    base::Trace("quillstroke store: " + entry + ": " + reason);
}

// `why_not`, when given, gathers "SOURCE: problem" of each source that does
// not open.
std::unique_ptr<CertificateStore> OpenOrTrace(const StoreSourceSetting& setting, std::string* why_not = nullptr) {
    OpenedSource opened = OpenStoreSource(setting, TraceWarning);
    if (!opened.store) {
        base::Trace("quillstroke store: " + DescribeSource(setting) + " skipped: " + opened.problem);
        if (why_not != nullptr) {
            *why_not += (why_not->empty() ? "" : "; ") + DescribeSource(setting) + ": " + opened.problem;
        }
    }
    return std::move(opened.store);
}

class SourcesStore final : public CertificateStore {
public:
    SourcesStore(std::vector<StoreSourceSetting> settings, std::size_t next, std::unique_ptr<CertificateStore> current)
        : settings_(std::move(settings)), next_(next), current_(std::move(current)) {}

    std::unique_ptr<StoreCertificate> Next() override {
        while (current_ || next_ < settings_.size()) {
            if (!current_) {
                const StoreSourceSetting& setting = settings_[next_++];
                if (setting.on) current_ = OpenOrTrace(setting);
                continue;
            }
            std::unique_ptr<StoreCertificate> cert = current_->Next();
            if (!cert) {
                current_.reset();  // a finished source lets go of its database or modules at once
                continue;
            }
            if (!cert->HasPrivateKey()) continue;
            const std::optional<Sha1Digest> hash = cert->Sha1Hash();
            if (hash && !offered_.insert(*hash).second) continue;  // an earlier source offers it
            return cert;
        }
        return nullptr;
    }

private:
    std::vector<StoreSourceSetting> settings_;
    std::size_t next_;
    std::unique_ptr<CertificateStore> current_;
    // The thumbprints offered so far: a walk looks one up for every entry.
    struct DigestHash {
        std::size_t operator()(const Sha1Digest& digest) const {
            std::size_t value = 0;
            std::memcpy(&value, digest.data(), sizeof value);  // a hash's bytes are evenly spread already
            return value;
        }
    };
    // Their nodes come from one buffer, let go of at once with the walk.
    std::pmr::monotonic_buffer_resource offered_memory_;
    std::pmr::unordered_set<Sha1Digest, DigestHash> offered_{&offered_memory_};
};

}  // namespace

OpenedSource OpenStoreSource(const StoreSourceSetting& setting, const StoreWarning& warn) {
    OpenedSource opened;
    if (!setting.on) {
        opened.problem = "turned off (" + setting.variable + " is empty)";
        return opened;
    }
    switch (setting.kind) {
        case StoreSourceKind::kDirectory:
            if (setting.value.empty()) {
                opened.problem = "no home folder is known";
                return opened;
            }
            errno = 0;
            opened.store = OpenDirectoryStore(setting.value, warn);
            if (!opened.store) opened.problem = errno != 0 ? std::strerror(errno) : "it cannot be read";
            return opened;
        case StoreSourceKind::kNssDatabase:
            opened.store = OpenNssStore(setting.value, warn, opened.problem);
            return opened;
        case StoreSourceKind::kPkcs11:
            opened.store = OpenPkcs11Store(setting.value, warn, opened.problem);
            return opened;
    }
    return opened;
}

std::unique_ptr<CertificateStore> OpenSourcesStore(std::vector<StoreSourceSetting> settings, std::string* why_not) {
    std::string problems;
    std::string turned_off;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (!settings[i].on) {
            turned_off += (turned_off.empty() ? "" : ", ") + settings[i].variable;
            continue;
        }
        if (std::unique_ptr<CertificateStore> first = OpenOrTrace(settings[i], &problems))
            return std::make_unique<SourcesStore>(std::move(settings), i + 1, std::move(first));
    }
    if (why_not != nullptr) {
        *why_not = problems.empty() ? "every source is turned off (" + turned_off + " set to the empty string)"
                                    : problems;
    }
    return nullptr;
}

std::vector<ListedSource> ListStoreSources(const std::vector<StoreSourceSetting>& settings, const StoreWarning& warn) {
    std::vector<ListedSource> listed;
    std::map<Sha1Digest, std::string> offered;  // thumbprint -> origin of the entry that offers it
    for (const StoreSourceSetting& setting : settings) {
        ListedSource& source = listed.emplace_back();
        source.setting = setting;
        OpenedSource opened = OpenStoreSource(setting, warn);
        source.opened = opened.store != nullptr;
        source.problem = std::move(opened.problem);
        if (!opened.store) continue;
        while (std::unique_ptr<StoreCertificate> cert = opened.store->Next()) {
            ListedEntry& entry = source.entries.emplace_back();
            const std::optional<Sha1Digest> hash = cert->Sha1Hash();
            if (hash && cert->HasPrivateKey()) {
                const std::string origin = cert->Describe().origin;
                // A file is named with its folder, the other origins name their source.
                const auto [first, inserted] = offered.emplace(
                    *hash, setting.kind == StoreSourceKind::kDirectory ? setting.value + "/" + origin : origin);
                if (!inserted) entry.offered_by = first->second;
            }
            entry.cert = std::move(cert);
        }
    }
    return listed;
}

}  // namespace certstore
