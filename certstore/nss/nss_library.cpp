#include "certstore/nss/nss_library.h"

#include <cstdlib>
#include <string>

#include "os/shared_library.h"

namespace certstore {
namespace {

// The table, loaded and bound on the first call.
base::Result<const NssFunctions*> Table() {
    // NSPR's functions are found through libnss3, which depends on it.
    const auto bind_all = [](const os::SharedLibrary& library, NssFunctions& table) {
        base::Result<void> bound;
#define QS_NSS_BIND(name) \
    if (bound) bound = library.Bind(#name, table.name);
        QS_NSS_FUNCTIONS(QS_NSS_BIND)
#undef QS_NSS_BIND
        return bound;
    };
    return os::SystemFunctions<NssFunctions>::Get("libnss3.so", bind_all);
}

}  // namespace

base::Result<void> LoadNss() {
    if (const base::Result<const NssFunctions*> table = Table(); !table)
        return base::Fail("NSS cannot be used: " + table.error().text + "; install the libnss3 package");
    return {};
}

const NssFunctions& Nss() {
    const base::Result<const NssFunctions*> table = Table();
    if (!table) std::abort();  // no NSS object can exist without it
    return **table;
}

}  // namespace certstore
