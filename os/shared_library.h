#pragma once
// Loading a shared library, the one way this system does: a library of the
// system by its soname, through the dynamic loader's usual search, only when
// a feature that needs it is first used (so that a process that never uses
// the feature never pays for loading it); or a file that was opened and
// checked (a component module, os/trusted_file.h), through its descriptor,
// so that the file checked is the file loaded (os/loadable_file.h).
//
// A library loaded here stays loaded until the process ends: the objects it
// hands out (database contexts, module lists, components and their error
// information) may be released at any point up to exit, and unloading it
// under them would leave them dangling.
//
//   base::Result<SharedLibrary> nss = SharedLibrary::Load("libnss3.so");
//   decltype(&::NSS_InitContext) init = nullptr;
//   if (!nss || !nss->Bind("NSS_InitContext", init)) ...

#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace os {

class SharedLibrary {
public:
    // Loads `soname` (RTLD_NOW | RTLD_LOCAL). Fails with "SONAME cannot be
    // loaded (REASON)", REASON in the loader's words.
    static base::Result<SharedLibrary> Load(const char* soname);

    // Loads the checked file open on `checked` (RTLD_NOW | RTLD_LOCAL)
    // through the descriptor that KeepForLoading keeps for it; `name` names
    // it in failures. Fails with the loader's own words.
    static base::Result<SharedLibrary> LoadChecked(base::UniqueFd checked, std::string name);

    // Sets `function` to the library's function `symbol`. Fails with "NAME
    // has no function SYMBOL (an older version?)".
    template <typename Function>
    base::Result<void> Bind(const char* symbol, Function& function) const {
        base::Result<void*> address = Find(symbol);
        if (!address) return base::FailWith(address.error());
        function = reinterpret_cast<Function>(*address);
        return {};
    }

private:
    SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
    base::Result<void*> Find(const char* symbol) const;

    void* handle_;  // never closed: see above
    std::string name_;
};

// A table of a system library's functions, loaded and bound on the first
// call of Get and kept for the process's life: the table, or the failure of
// that first call again. `bind_all(library, table)` binds each function of
// the table and fails at the first missing one. Call it from one function
// per table (LoadNss, say): the table is kept per `bind_all`, so a second
// caller with a lambda of its own would load again.
template <typename Functions>
class SystemFunctions {
public:
    template <typename BindAll>
    static base::Result<const Functions*> Get(const char* soname, BindAll bind_all) {
        static const base::Result<Functions> loaded = [&]() -> base::Result<Functions> {
            const base::Result<SharedLibrary> library = SharedLibrary::Load(soname);
            if (!library) return base::FailWith(library.error());
            Functions functions{};
            if (base::Result<void> bound = bind_all(*library, functions); !bound) {
                return base::FailWith(bound.error());
            }
            return functions;
        }();
        if (!loaded) return base::FailWith(loaded.error());
        return &*loaded;
    }
};

}  // namespace os
