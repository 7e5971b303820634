#include "component/component_registry.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/process_wide.h"
#include "base/program_location.h"
#include "base/trace.h"
#include "base/xdg_dirs.h"
#include "component/registration_file.h"
#include "os/loadable_file.h"
#include "os/trusted_file.h"

namespace component {
namespace {

namespace fs = std::filesystem;
using FailureKind = os::TrustedFileFailure::Kind;

// A registration is a few lines; anything much larger is not one.
constexpr std::size_t kMaxRegistrationBytes = 64 * 1024;

base::ProcessWide<std::shared_ptr<ModuleLoadHook>> g_load_hook;

void TraceFailure(const fs::path& file, const std::string& reason) {
    base::Trace("component runtime: " + file.string() + ": " + reason);
}

// Reads what is left of the open file, up to the limit; nothing when it
// cannot be read or is larger.
std::optional<std::string> ReadAll(int fd) {
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return content;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > kMaxRegistrationBytes) {
            errno = EFBIG;
            return std::nullopt;
        }
    }
}

// The module path named by a registration file, or the failure result.
HRESULT ReadRegistration(const fs::path& file, fs::path* module) {
    os::TrustedFileFailure failure;
    const base::UniqueFd fd = os::OpenTrustedFile(file.string(), failure);
    if (!fd.Valid()) {
        TraceFailure(file, "the registration cannot be used: " + failure.message);
        return failure.kind == FailureKind::kUnsafe ? E_ACCESSDENIED : REGDB_E_READREGDB;
    }
    const std::optional<std::string> content = ReadAll(fd.Get());
    if (!content) {
        TraceFailure(file, std::string("cannot read the registration: ") + std::strerror(errno));
        return REGDB_E_READREGDB;
    }
    const std::optional<std::string> named = RegisteredModulePath(*content);
    if (!named) {
        TraceFailure(file, "the registration has no \"module=\" line naming the module");
        return REGDB_E_INVALIDVALUE;
    }
    const fs::path path(*named);
    *module = (path.is_absolute() ? path : file.parent_path() / path).lexically_normal();
    return S_OK;
}

HRESULT LoadFactory(const fs::path& module, ComponentModuleFactory** factory) {
    os::TrustedFileFailure failure;
    base::UniqueFd fd = os::OpenTrustedFile(module.string(), failure);
    if (!fd.Valid()) {
        TraceFailure(module, "the module cannot be used: " + failure.message);
        switch (failure.kind) {
            case FailureKind::kUnsafe: return E_ACCESSDENIED;
            case FailureKind::kMissing: return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
            default: return HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
        }
    }
    if (const std::shared_ptr<ModuleLoadHook> hook = g_load_hook.Get()) (*hook)(module);
    // Loaded through the descriptor that was checked, whatever the path names
    // by now. Loaded modules stay loaded: objects and error information they
    // made may outlive any one creation.
    const std::string load_path = os::KeepForLoading(std::move(fd));
    void* handle = load_path.empty() ? nullptr : dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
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

std::vector<fs::path> ComponentRegistrationFolders() {
    const fs::path below = fs::path("quillstroke") / "components";
    std::vector<fs::path> folders;
    if (const char* folder = base::EnvironmentSetting("QUILLSTROKE_COMPONENTS")) folders.emplace_back(folder);
    if (const fs::path data = base::XdgDataHome(); !data.empty()) folders.push_back(data / below);
    for (const fs::path& data : base::XdgDataDirs()) folders.push_back(data / below);
    if (const fs::path prefix = base::ProgramPrefix(); !prefix.empty()) folders.push_back(prefix / "share" / below);
    // Each folder once, in its first place.
    std::vector<fs::path> unique;
    for (const fs::path& folder : folders) {
        const fs::path normal = folder.lexically_normal();
        if (std::find(unique.begin(), unique.end(), normal) == unique.end()) unique.push_back(normal);
    }
    return unique;
}

std::string ComponentRegistrationName(const Guid& clsid) { return FormatGuid(clsid) + ".component"; }

fs::path FindComponentRegistration(const Guid& clsid) {
    const std::string name = ComponentRegistrationName(clsid);
    for (const fs::path& folder : ComponentRegistrationFolders()) {
        const fs::path file = folder / name;
        struct stat info {};
        // Whatever is there is the registration: a link or a file that may
        // not be used is refused when it is opened, not passed over.
        if (::lstat(file.c_str(), &info) == 0) return file;
    }
    return {};
}

HRESULT CreateFromRegisteredModule(const Guid& clsid, IUnknown** object) {
    *object = nullptr;
    const fs::path file = FindComponentRegistration(clsid);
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

ModuleLoadHook SetModuleLoadHook(ModuleLoadHook hook) {
    std::shared_ptr<ModuleLoadHook> previous =
        g_load_hook.Exchange(hook ? std::make_shared<ModuleLoadHook>(std::move(hook)) : nullptr);
    return previous ? *previous : ModuleLoadHook();
}

}  // namespace component
