/*
 * Opens libraries with dlopen, by soname or through an already checked descriptor, and looks up
 * their functions, turning loader errors into failures that carry text.
 */
#include "os/shared_library.h"

#include <dlfcn.h>

#include "os/loadable_file.h"

namespace os {
namespace {

// The loader's words for its last failure.
std::string LoaderReason() {
    // Reading dlerror clears it, so the message is fetched once and kept in a variable.
    const char* reason = ::dlerror();
    return reason != nullptr ? reason : "no reason given";
}

}  // namespace

base::Result<SharedLibrary> SharedLibrary::Load(const char* soname) {
    // RTLD_NOW makes unresolved symbols fail here, not at a later call.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return base::Fail(std::string(soname) + " cannot be loaded (" + LoaderReason() + ")");
    return SharedLibrary(handle, soname);
}

base::Result<SharedLibrary> SharedLibrary::LoadChecked(base::UniqueFd checked, std::string name) {
    // Through the descriptor that was checked, whatever the path names by now.
    const base::Result<std::string> path = KeepForLoading(std::move(checked));
    if (!path) return base::FailWith(path.error());
    void* handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return base::Fail(LoaderReason());
    return SharedLibrary(handle, std::move(name));
}

base::Result<void*> SharedLibrary::Find(const char* symbol) const {
    ::dlerror();
    void* address = ::dlsym(handle_, symbol);
    // A null address counts as missing, so a successful Find, and thus Bind, never yields a null
    // function.
    if (address == nullptr) return base::Fail(name_ + " has no function " + symbol + " (an older version?)");
    return address;
}

}  // namespace os
