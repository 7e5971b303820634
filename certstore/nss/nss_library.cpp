#include "certstore/nss/nss_library.h"

#include <cstdlib>

#include "os/system_library.h"

namespace certstore {

const NssFunctions* LoadNss(std::string& problem) {
    // NSPR's functions are found through libnss3, which depends on it.
    const auto bind_all = [](const os::SystemLibrary& library, NssFunctions& table, std::string& missing) {
#define QS_NSS_BIND(name) library.Bind(#name, table.name, missing) &&
        return QS_NSS_FUNCTIONS(QS_NSS_BIND) true;
#undef QS_NSS_BIND
    };
    const NssFunctions* nss = os::SystemFunctions<NssFunctions>::Get("libnss3.so", bind_all, problem);
    if (nss == nullptr) problem = "NSS cannot be used: " + problem + "; install the libnss3 package";
    return nss;
}

const NssFunctions& Nss() {
    std::string problem;
    const NssFunctions* nss = LoadNss(problem);
    if (nss == nullptr) std::abort();  // no NSS object can exist without it
    return *nss;
}

}  // namespace certstore
