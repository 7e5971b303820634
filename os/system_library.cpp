/*
 * Wraps dlopen and dlsym so that failures come back as text in `problem` along with an invalid
 * library or a null address.
 */
#include "os/system_library.h"

#include <dlfcn.h>

namespace os {

SystemLibrary SystemLibrary::Load(const char* soname, std::string& problem) {
    SystemLibrary library;
    library.soname_ = soname;
    library.handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library.handle_ == nullptr) {
        // dlerror may return null, which must not be appended to a string.
        const char* reason = ::dlerror();
        problem = std::string(soname) + " cannot be loaded (" + (reason != nullptr ? reason : "no reason given") + ")";
    }
    return library;
}

void* SystemLibrary::Find(const char* name, std::string& problem) const {
    // A failed Load still returns an object, so a lookup on it is refused here.
    if (handle_ == nullptr) {
        problem = soname_ + " is not loaded";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) problem = soname_ + " has no function " + name + " (an older version?)";
    return address;
}

}  // namespace os
