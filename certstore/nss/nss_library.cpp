#include "certstore/nss/nss_library.h"

#include <cstdlib>
#include <string>

#include "os/system_library.h"

namespace certstore {
namespace {

// The table, loaded and bound on the first call.
base::Result<const NssFunctions*> Table() {
    // NSPR's functions are found through libnss3, which depends on it.
    const auto bind_all = [](const os::SystemLibrary& library, NssFunctions& table, std::string& missing) {
#define QS_NSS_BIND(name) library.Bind(#name, table.name, missing) &&
        return QS_NSS_FUNCTIONS(QS_NSS_BIND) true;
#undef QS_NSS_BIND
    };
    std::string problem;
    const NssFunctions* table = os::SystemFunctions<NssFunctions>::Get("libnss3.so", bind_all, problem);
    if (table == nullptr) return base::Fail(problem);
    return table;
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
