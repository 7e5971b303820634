#pragma once
// The user's "MY" store over its sources (StoreSourceSettings): the directory
// store, an NSS database and PKCS #11 tokens, walked in this order. Only
// entries with a private key belong to it, and a certificate that two sources
// hold is offered once, by the first. A source that cannot be opened is
// skipped with a trace line; the store cannot be opened only when no source
// opens.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "certstore/cert_store.h"
#include "certstore/folder/directory_store.h"
#include "certstore/store_settings.h"

namespace certstore {

struct OpenedSource {
    std::unique_ptr<CertificateStore> store;  // null when it cannot be opened
    std::string problem;                      // why not
};

// Opens one source that is on. `warn` hears of the entries passed over.
OpenedSource OpenStoreSource(const StoreSourceSetting& setting, const StoreWarning& warn);

// The store that the broker signs from. Each source is opened only when the
// walk reaches it, so a certificate found in an early source costs nothing of
// the later ones. Null when no source can be opened; `why_not`, when given,
// then says why, source by source ("folder /x: No such file or directory; ...").
std::unique_ptr<CertificateStore> OpenSourcesStore(std::vector<StoreSourceSetting> settings,
                                                   std::string* why_not = nullptr);

// For people (quillstroke-store list, the sample component): every source
// with what it holds, including the entries that the broker passes over.
struct ListedEntry {
    std::unique_ptr<StoreCertificate> cert;
    // The origin of the entry that offers the same certificate, when an
    // earlier one does; empty when this one is offered (or has no key).
    std::string offered_by;
};

struct ListedSource {
    StoreSourceSetting setting;
    bool opened = false;
    std::string problem;  // why it is not opened: turned off, or cannot be opened
    std::vector<ListedEntry> entries;
};

std::vector<ListedSource> ListStoreSources(const std::vector<StoreSourceSetting>& settings, const StoreWarning& warn);

}  // namespace certstore
