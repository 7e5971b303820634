#include "certstore/pkcs11/p11kit_library.h"

#include <cstdlib>

#include "os/system_library.h"

namespace certstore {

const P11KitFunctions* LoadP11Kit(std::string& problem) {
    const auto bind_all = [](const os::SystemLibrary& library, P11KitFunctions& table, std::string& missing) {
#define QS_P11KIT_BIND(name) library.Bind(#name, table.name, missing) &&
        return QS_P11KIT_FUNCTIONS(QS_P11KIT_BIND) true;
#undef QS_P11KIT_BIND
    };
    const P11KitFunctions* p11kit = os::SystemFunctions<P11KitFunctions>::Get("libp11-kit.so.0", bind_all, problem);
    if (p11kit == nullptr) problem = "p11-kit cannot be used: " + problem + "; install the libp11-kit0 package";
    return p11kit;
}

const P11KitFunctions& P11Kit() {
    std::string problem;
    const P11KitFunctions* p11kit = LoadP11Kit(problem);
    if (p11kit == nullptr) std::abort();  // no URI or module list can exist without it
    return *p11kit;
}

}  // namespace certstore
