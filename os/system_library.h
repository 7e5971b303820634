#pragma once
// Loading a library of the system (by its soname, through the dynamic
// loader's usual search) only when a feature that needs it is first used,
// so that a process that never uses the feature never pays for loading it.
//
// A library loaded this way stays loaded until the process ends: the objects
// it hands out (database contexts, module lists) may be released at any
// point up to exit, and unloading it under them would leave them dangling.
//
//   SystemLibrary nss = SystemLibrary::Load("libnss3.so", problem);
//   decltype(&::NSS_InitContext) init = nullptr;
//   if (!nss.Bind("NSS_InitContext", init, problem)) ...

#include <string>

namespace os {

class SystemLibrary {
public:
    // Loads `soname` (RTLD_NOW | RTLD_LOCAL). Invalid, with `problem` saying
    // why in the loader's words, when it cannot be loaded.
    static SystemLibrary Load(const char* soname, std::string& problem);

    SystemLibrary() = default;
    bool IsValid() const { return handle_ != nullptr; }

    // Sets `function` to the library's function `name`; false, with
    // `problem` naming it, when the library has no such function.
    template <typename Function>
    bool Bind(const char* name, Function& function, std::string& problem) const {
        void* address = Find(name, problem);
        function = reinterpret_cast<Function>(address);
        return address != nullptr;
    }

private:
    void* Find(const char* name, std::string& problem) const;

    void* handle_ = nullptr;  // never closed: see above
    std::string soname_;
};

// A table of a system library's functions, loaded and bound on the first
// call of Get and kept for the process's life. `bind_all(library, table,
// problem)` binds each function of the table, false at the first missing one.
// Call it from one function per table (LoadNss, say): the table is kept per
// `bind_all`, so a second caller with a lambda of its own would load again.
template <typename Functions>
class SystemFunctions {
public:
    template <typename BindAll>
    static const Functions* Get(const char* soname, BindAll bind_all, std::string& problem) {
        static const Loaded loaded = [&] {
            Loaded attempt;
            const SystemLibrary library = SystemLibrary::Load(soname, attempt.problem);
            attempt.ok = library.IsValid() && bind_all(library, attempt.functions, attempt.problem);
            return attempt;
        }();
        if (!loaded.ok) problem = loaded.problem;
        return loaded.ok ? &loaded.functions : nullptr;
    }

private:
    struct Loaded {
        Functions functions{};
        std::string problem;
        bool ok = false;
    };
};

}  // namespace os
