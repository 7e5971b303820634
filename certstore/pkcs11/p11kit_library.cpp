#include "certstore/pkcs11/p11kit_library.h"

#include <cstdlib>
#include <string>

#include "os/shared_library.h"

namespace certstore {
namespace {

// The table, loaded and bound on the first call.
base::Result<const P11KitFunctions*> Table() {
    const auto bind_all = [](const os::SharedLibrary& library, P11KitFunctions& table) {
        base::Result<void> bound;
#define QS_P11KIT_BIND(name) \
    if (bound) bound = library.Bind(#name, table.name);
        QS_P11KIT_FUNCTIONS(QS_P11KIT_BIND)
#undef QS_P11KIT_BIND
        return bound;
    };
    return os::SystemFunctions<P11KitFunctions>::Get("libp11-kit.so.0", bind_all);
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
