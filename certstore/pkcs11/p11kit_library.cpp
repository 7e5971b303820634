#include "certstore/pkcs11/p11kit_library.h"

#include <cstdlib>
#include <string>

#include "os/system_library.h"

namespace certstore {
namespace {

// The table, loaded and bound on the first call.
base::Result<const P11KitFunctions*> Table() {
    const auto bind_all = [](const os::SystemLibrary& library, P11KitFunctions& table, std::string& missing) {
#define QS_P11KIT_BIND(name) library.Bind(#name, table.name, missing) &&
        return QS_P11KIT_FUNCTIONS(QS_P11KIT_BIND) true;
#undef QS_P11KIT_BIND
    };
    std::string problem;
    const P11KitFunctions* table = os::SystemFunctions<P11KitFunctions>::Get("libp11-kit.so.0", bind_all, problem);
    if (table == nullptr) return base::Fail(problem);
    return table;
}

}  // namespace

base::Result<void> LoadP11Kit() {
    if (const base::Result<const P11KitFunctions*> table = Table(); !table)
        return base::Fail("p11-kit cannot be used: " + table.error().text + "; install the libp11-kit0 package");
    return {};
}

const P11KitFunctions& P11Kit() {
    const base::Result<const P11KitFunctions*> table = Table();
    if (!table) std::abort();  // no URI or module list can exist without it
    return **table;
}

}  // namespace certstore
