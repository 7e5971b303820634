#include "certstore/my_store.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory_resource>
#include <unordered_set>
#include <utility>

#include "base/process_wide.h"
#include "base/trace.h"
#include "certstore/folder/directory_store.h"
#include "certstore/nss/nss_store.h"
#include "certstore/pkcs11/pkcs11_store.h"

namespace certstore {
namespace {

base::ProcessWide<StoreOpener> g_opener;

void TraceWarning(const std::string& entry, const std::string& reason) {
    base::Trace("quillstroke store: " + entry + ": " + reason);
}

// Opens a source that is on; one that does not open is named in a trace line.
base::Result<std::unique_ptr<CertificateStore>> OpenOrTrace(const StoreSourceSetting& setting) {
    base::Result<std::unique_ptr<CertificateStore>> opened = OpenStoreSource(setting, TraceWarning);
    if (!opened) base::Trace("quillstroke store: " + DescribeSource(setting) + " skipped: " + opened.error().text);
    return opened;
}

class SourcesStore final : public CertificateStore {
public:
    SourcesStore(std::vector<StoreSourceSetting> settings, std::size_t next, std::unique_ptr<CertificateStore> current)
        : settings_(std::move(settings)), next_(next), current_(std::move(current)) {}

    std::unique_ptr<StoreCertificate> Next() override {
        while (current_ || next_ < settings_.size()) {
            if (!current_) {
                const StoreSourceSetting& setting = settings_[next_++];
                if (setting.on) current_ = OpenOrTrace(setting).value_or(nullptr);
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

bool AbsentDefaultSource(const StoreSourceSetting& setting) {
    if (setting.set) return false;
    switch (setting.kind) {
        case StoreSourceKind::kDirectory:
        case StoreSourceKind::kNssDatabase: {
            std::error_code error;
            return setting.value.empty() || !std::filesystem::exists(setting.value, error);
        }
        case StoreSourceKind::kPkcs11:
            return true;  // "pkcs11:" that opens nothing: no token, or no module for one
    }
    return false;
}

base::Result<std::unique_ptr<CertificateStore>> OpenMyStore() {
    if (const StoreOpener opener = g_opener.Get()) {
        base::Result<std::unique_ptr<CertificateStore>> store = opener();
        if (store && !*store) return base::Fail("it cannot be read");
        return store;
    }
    return OpenSourcesStore(StoreSourceSettings());
}

StoreOpener SetStoreOpener(StoreOpener opener) { return g_opener.Exchange(std::move(opener)); }

base::Result<std::unique_ptr<CertificateStore>> OpenStoreSource(const StoreSourceSetting& setting,
                                                                const StoreWarning& warn) {
    if (!setting.on) return base::Fail("turned off (" + setting.variable + " is empty)");
    switch (setting.kind) {
        case StoreSourceKind::kDirectory:
            if (setting.value.empty()) return base::Fail("no home folder is known");
            return OpenDirectoryStore(setting.value, warn);
        case StoreSourceKind::kNssDatabase:
            return OpenNssStore(setting.value, warn);
        case StoreSourceKind::kPkcs11:
            return OpenPkcs11Store(setting.value, warn);
    }
    return base::Fail("it is of no known kind");
}

base::Result<std::unique_ptr<CertificateStore>> OpenSourcesStore(std::vector<StoreSourceSetting> settings) {
    std::string problems;
    std::string turned_off;
    std::string folder;  // the default folder that is not there, when that is all there is to say
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (!settings[i].on) {
            turned_off += (turned_off.empty() ? "" : ", ") + settings[i].variable;
            continue;
        }
        base::Result<std::unique_ptr<CertificateStore>> first = OpenOrTrace(settings[i]);
        if (first) return std::make_unique<SourcesStore>(std::move(settings), i + 1, std::move(*first));
        // A default that is not there was never set up: naming it as tried
        // would only send the person looking for it.
        if (AbsentDefaultSource(settings[i])) {
            if (settings[i].kind == StoreSourceKind::kDirectory) folder = settings[i].value;
            continue;
        }
        problems += (problems.empty() ? "" : "; ") + DescribeSource(settings[i]) + ": " + first.error().text;
    }
    if (!problems.empty()) return base::Fail(problems);
    if (turned_off.empty() || !folder.empty()) {
        return base::Fail("no certificate has been added yet" +
                          (folder.empty() ? std::string() : " (there is no folder " + folder + ")") +
                          ", and no NSS database or token holds one");
    }
    return base::Fail("every source is turned off (" + turned_off + " set to the empty string)");
}

std::vector<ListedSource> ListStoreSources(const std::vector<StoreSourceSetting>& settings, const StoreWarning& warn) {
    std::vector<ListedSource> listed;
    std::map<Sha1Digest, std::string> offered;  // thumbprint -> origin of the entry that offers it
    for (const StoreSourceSetting& setting : settings) {
        ListedSource& source = listed.emplace_back();
        source.setting = setting;
        base::Result<std::unique_ptr<CertificateStore>> opened = OpenStoreSource(setting, warn);
        source.opened = opened.has_value();
        source.absent = !source.opened && setting.on && AbsentDefaultSource(setting);
        if (!opened) {
            source.problem = std::move(opened.error().text);
            continue;
        }
        while (std::unique_ptr<StoreCertificate> cert = (*opened)->Next()) {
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
