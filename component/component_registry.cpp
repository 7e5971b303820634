#include "component/component_registry.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/key_value.h"
#include "base/trace.h"
#include "base/xdg_dirs.h"

namespace component {
namespace {

namespace fs = std::filesystem;

void TraceFailure(const fs::path& file, const std::string& reason) {
    base::Trace("component runtime: " + file.string() + ": " + reason);
}

// Code runs from these files, so another user must not be able to change
// them: owned by this user or root, not writable by others, and writable by
// the group only when that is the user's own group (as with a private group
// per user and a umask of 002).
bool OpenOnlyToOwner(const struct stat& info) {
    if (info.st_uid != geteuid() && info.st_uid != 0) return false;
    if ((info.st_mode & S_IWOTH) != 0) return false;
    return (info.st_mode & S_IWGRP) == 0 || info.st_gid == getegid();
}

// The module path named by a registration file, or the failure result.
HRESULT ReadRegistration(const fs::path& file, fs::path* module) {
    struct stat info{};
    if (stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return REGDB_E_CLASSNOTREG;
        TraceFailure(file, std::string("cannot read the registration: ") + std::strerror(errno));
        return REGDB_E_READREGDB;
    }
    if (!S_ISREG(info.st_mode)) {
        TraceFailure(file, "the registration is not a regular file");
        return REGDB_E_READREGDB;
    }
    if (!OpenOnlyToOwner(info)) {
        TraceFailure(file, "the registration may be changed by other users; refused (chmod o-w,g-w)");
        return E_ACCESSDENIED;
    }
    std::ifstream in(file);
    if (!in) {
        TraceFailure(file, "cannot open the registration");
        return REGDB_E_READREGDB;
    }
    std::optional<std::string> named;
    for (std::string line; std::getline(in, line);) {
        const base::KeyValueLine parsed = base::ParseKeyValueLine(line);
        if (parsed.kind == base::KeyValueLine::Kind::kPair && parsed.key == "module") named = std::string(parsed.value);
    }
    if (in.bad()) {
        TraceFailure(file, "cannot read the registration");
        return REGDB_E_READREGDB;
    }
    if (!named || named->empty()) {
        TraceFailure(file, "the registration has no \"module=\" line naming the module");
        return REGDB_E_INVALIDVALUE;
    }
    fs::path path(*named);
    *module = path.is_absolute() ? path : file.parent_path() / path;
    return S_OK;
}

HRESULT LoadFactory(const fs::path& module, ComponentModuleFactory** factory) {
    struct stat info{};
    if (stat(module.c_str(), &info) != 0) {
        TraceFailure(module, std::string("cannot find the module: ") + std::strerror(errno));
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    if (!OpenOnlyToOwner(info)) {
        TraceFailure(module, "the module may be changed by other users; refused (chmod o-w,g-w)");
        return E_ACCESSDENIED;
    }
    // Loaded modules stay loaded: objects and error information they made
    // may outlive any one creation.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        TraceFailure(module, std::string("cannot load the module: ") + (reason ? reason : "unknown reason"));
        return HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
    }
    void* symbol = dlsym(handle, kComponentFactorySymbol);
    if (symbol == nullptr) {
        TraceFailure(module, std::string("the module does not export ") + kComponentFactorySymbol);
        dlclose(handle);
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    *factory = reinterpret_cast<ComponentModuleFactory*>(symbol);
    return S_OK;
}

}  // namespace

fs::path ComponentRegistrationDirectory() {
    if (const char* folder = base::EnvironmentSetting("QUILLSTROKE_COMPONENTS")) return folder;
    const fs::path data = base::XdgDataHome();
    return data.empty() ? data : data / "quillstroke" / "components";
}

fs::path ComponentRegistrationFile(const Guid& clsid) {
    const fs::path folder = ComponentRegistrationDirectory();
    return folder.empty() ? folder : folder / (FormatGuid(clsid) + ".component");
}

HRESULT CreateFromRegisteredModule(const Guid& clsid, IUnknown** object) {
    *object = nullptr;
    const fs::path file = ComponentRegistrationFile(clsid);
    if (file.empty()) return REGDB_E_CLASSNOTREG;
    fs::path module;
    if (HRESULT hr = ReadRegistration(file, &module); Failed(hr)) return hr;
    ComponentModuleFactory* factory = nullptr;
    if (HRESULT hr = LoadFactory(module, &factory); Failed(hr)) return hr;
    HRESULT hr = E_UNEXPECTED;
    try {
        hr = factory(ThisComponentHost(), &clsid, object);
    } catch (...) {
        TraceFailure(module, "the factory raised an exception");
        hr = E_UNEXPECTED;
    }
    if (Failed(hr)) {
        if (*object != nullptr) (*object)->Release();
        *object = nullptr;
        TraceFailure(module, "the factory failed with " + FormatHresult(hr));
        return hr;
    }
    if (*object == nullptr) {
        TraceFailure(module, "the factory gave no object");
        return E_UNEXPECTED;
    }
    return hr;
}

}  // namespace component
