#pragma once
// The user's "MY" store over its sources (StoreSourceSettings): the directory
// store, an NSS database and PKCS #11 tokens, walked in this order. Only
// entries with a private key belong to it, and a certificate that two sources
// hold is offered once, by the first. A source that cannot be opened is
// skipped with a trace line; the store cannot be opened only when no source
// opens.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "certstore/cert_store.h"
#include "certstore/store_settings.h"

namespace certstore {

// Opens the current user's "MY" store: normally the store over the sources
// that the environment sets (OpenSourcesStore over StoreSourceSettings);
// tests may replace it. When it cannot be opened, the failure says why,
// source by source.
base::Result<std::unique_ptr<CertificateStore>> OpenMyStore();

// Makes OpenMyStore call `opener` instead (empty: open the store over its
// sources again) and returns the opener it replaces. A null store from the
// opener is a store that cannot be read.
using StoreOpener = std::function<base::Result<std::unique_ptr<CertificateStore>>()>;
StoreOpener SetStoreOpener(StoreOpener opener);

// Opens one source that is on; the failure says why not (or that it is
// turned off). `warn` hears of the entries passed over.
base::Result<std::unique_ptr<CertificateStore>> OpenStoreSource(const StoreSourceSetting& setting,
                                                                const StoreWarning& warn);

// The store that the broker signs from. Each source is opened only when the
// walk reaches it, so a certificate found in an early source costs nothing of
// the later ones. When no source can be opened, the failure says why, source
// by source ("folder /x: No such file or directory; ...").
base::Result<std::unique_ptr<CertificateStore>> OpenSourcesStore(std::vector<StoreSourceSetting> settings);

// For people (quillstroke-store list, the sample component): every source
// with what it holds, including the entries that the broker passes over.
struct ListedEntry {
    std::unique_ptr<StoreCertificate> cert;
    // The origin of the entry that offers the same certificate, when an
    // earlier one does; empty when this one is offered (or has no key).
    std::string offered_by;
};

// A source left at its default that is simply not there (no such folder; no
// token, for the default URI): not worth naming among the sources tried.
bool AbsentDefaultSource(const StoreSourceSetting& setting);

struct ListedSource {
    StoreSourceSetting setting;
    bool opened = false;
    bool absent = false;  // not opened, and AbsentDefaultSource
    std::string problem;  // why it is not opened: turned off, or cannot be opened
    std::vector<ListedEntry> entries;
};

std::vector<ListedSource> ListStoreSources(const std::vector<StoreSourceSetting>& settings, const StoreWarning& warn);

}  // namespace certstore
