/*
 * Finds the registration file of a class, reads the module path from it, loads that module and
 * asks its factory for an object. CreateFromRegisteredModule drives the steps:
 * FindComponentRegistration picks the file, ReadRegistration turns it into a path and LoadFactory
 * turns the path into a function pointer. The last two report trouble as a CreationFailure, which
 * carries the result code together with the file and reason to trace, so tracing happens in one
 * place. The only state kept between calls here is the load hook.
 */
#include "component/component_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/environment.h"
#include "base/process_wide.h"
#include "base/program_location.h"
#include "base/result.h"
#include "base/trace.h"
#include "base/xdg_dirs.h"
#include "component/registration_file.h"
#include "os/shared_library.h"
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

// Why a class could not be created from its registration: the result code,
// and the reason for the trace line, which names `file`.
struct CreationFailure {
    HRESULT code;
    fs::path file;
    std::string text;
};

// The unexpected value converts to a Result of any value type, so ReadRegistration and LoadFactory
// can both return it directly.
tl::unexpected<CreationFailure> Refuse(HRESULT code, const fs::path& file, std::string text) {
    return base::FailWith(CreationFailure{code, file, std::move(text)});
}

// Reads what is left of the open file, up to the limit.
base::Result<std::string> ReadAll(int fd) {
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return content;
        if (got < 0) {
            // A signal interrupted the read before any data came; nothing is lost by asking again.
            if (errno == EINTR) continue;
            const int error = errno;
            return base::Fail(std::strerror(error), error);
        }
        content.append(buffer, static_cast<std::size_t>(got));
        // Tested after appending, so the content never grows beyond 65536 + 4096 bytes; a file of
        // exactly 65536 bytes is still accepted.
        if (content.size() > kMaxRegistrationBytes) return base::Fail(std::strerror(EFBIG), EFBIG);
    }
}

// The module path named by a registration file.
base::Result<fs::path, CreationFailure> ReadRegistration(const fs::path& file) {
    const auto fd = os::OpenTrustedFile(file.string());
    if (!fd) {
        // Only a file judged unsafe gives E_ACCESSDENIED; every other reason, a missing file
        // included, counts as an unreadable registration.
        return Refuse(fd.error().kind == FailureKind::kUnsafe ? E_ACCESSDENIED : REGDB_E_READREGDB, file,
                      "the registration cannot be used: " + fd.error().text);
    }
    const base::Result<std::string> content = ReadAll(fd->Get());
    if (!content) return Refuse(REGDB_E_READREGDB, file, "cannot read the registration: " + content.error().text);
    const base::Result<std::string> named = RegisteredModulePath(*content);
    if (!named) return Refuse(REGDB_E_INVALIDVALUE, file, named.error().text);
    const fs::path path(*named);
    // For a registration in /usr/share/quillstroke/components, "../x.so" becomes
    // /usr/share/quillstroke/x.so. The dots are resolved in the text alone, without looking at the
    // disk.
    return (path.is_absolute() ? path : file.parent_path() / path).lexically_normal();
}

base::Result<ComponentModuleFactory*, CreationFailure> LoadFactory(const fs::path& module) {
    auto fd = os::OpenTrustedFile(module.string());
    if (!fd) {
        // Unlike for the registration file, a missing module has its own code, so a caller can
        // tell a stale registration from a module that is there but unusable.
        const HRESULT code = fd.error().kind == FailureKind::kUnsafe    ? E_ACCESSDENIED
                             : fd.error().kind == FailureKind::kMissing ? HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)
                                                                        : HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
        return Refuse(code, module, "the module cannot be used: " + fd.error().text);
    }
    // The local shared_ptr keeps the hook alive during the call even if another thread replaces it
    // through SetModuleLoadHook.
    if (const std::shared_ptr<ModuleLoadHook> hook = g_load_hook.Get()) (*hook)(module);
    // Loaded through the descriptor that was checked, whatever the path names
    // by now. Loaded modules stay loaded: objects and error information they
    // made may outlive any one creation.
    const base::Result<os::SharedLibrary> library = os::SharedLibrary::LoadChecked(std::move(*fd), module.string());
    if (!library) {
        return Refuse(HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT), module,
                      "cannot load the module: " + library.error().text);
    }
    // The pointer is used after `library` has gone out of scope, which relies on modules never
    // being unloaded.
    ComponentModuleFactory* factory = nullptr;
    if (!library->Bind(kComponentFactorySymbol, factory)) {
        return Refuse(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), module,
                      std::string("the module does not export ") + kComponentFactorySymbol);
    }
    return factory;
}

}  // namespace

std::vector<fs::path> ComponentRegistrationFolders() {
    const fs::path below = fs::path("quillstroke") / "components";
    std::vector<fs::path> folders;
    // The override is taken as the folder itself; "quillstroke/components" is appended only to the
    // data folders and the prefix.
    if (const char* folder = base::EnvironmentSetting("QUILLSTROKE_COMPONENTS")) folders.emplace_back(folder);
    if (const fs::path data = base::XdgDataHome(); !data.empty()) folders.push_back(data / below);
    for (const fs::path& data : base::XdgDataDirs()) folders.push_back(data / below);
    if (const fs::path prefix = base::ProgramPrefix(); !prefix.empty()) folders.push_back(prefix / "share" / below);
    // Each folder once, in its first place.
    std::vector<fs::path> unique;
    // Repeats are common: a prefix of /usr gives /usr/share/quillstroke/components, which a data
    // folder of /usr/share has already added. Order decides which registration wins, so the list
    // is filtered in place of being sorted.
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
        // lstat succeeds on a dangling link as well, so such a link in an early folder ends the
        // search and hides a good file in a later one. A folder where lstat fails, for whatever
        // reason, is passed over.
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
    const base::Result<fs::path, CreationFailure> registered = ReadRegistration(file);
    // LoadFactory runs only when a path was read; otherwise the first failure passes through
    // unchanged. One test of `factory` therefore covers both steps, and once it passes
    // `registered` surely holds a path.
    const base::Result<ComponentModuleFactory*, CreationFailure> factory = registered.and_then(LoadFactory);
    if (!factory) {
        TraceFailure(factory.error().file, factory.error().text);
        return factory.error().code;
    }
    const fs::path& module = *registered;
    HRESULT hr = E_UNEXPECTED;
    // Exceptions stop here and become a result code, as callers expect an HRESULT. The code then
    // falls into the failure branch below, so a throwing factory leaves two trace lines, the
    // second with 0x8000FFFF.
    try {
        hr = (*factory)(ThisComponentHost(), &clsid, object);
    } catch (...) {
        TraceFailure(module, "the factory raised an exception");
        hr = E_UNEXPECTED;
    }
    if (Failed(hr)) {
        // A factory may store an object and still fail or throw. Its reference is given back here,
        // and the pointer cleared, so that the caller neither leaks nor uses it.
        if (*object != nullptr) (*object)->Release();
        *object = nullptr;
        TraceFailure(module, "the factory failed with " + FormatHresult(hr));
        return hr;
    }
    // Makes success imply an object: callers need not test the pointer after a successful result.
    if (*object == nullptr) {
        TraceFailure(module, "the factory gave no object");
        return E_UNEXPECTED;
    }
    // Success codes other than S_OK, such as S_FALSE, reach the caller as the factory gave them.
    return hr;
}

ModuleLoadHook SetModuleLoadHook(ModuleLoadHook hook) {
    // An empty hook is stored as a null pointer, because LoadFactory tests only the pointer and
    // calling an empty std::function throws.
    std::shared_ptr<ModuleLoadHook> previous =
        g_load_hook.Exchange(hook ? std::make_shared<ModuleLoadHook>(std::move(hook)) : nullptr);
    // Copied rather than moved out, since a load in progress may still be using the same function
    // object.
    return previous ? *previous : ModuleLoadHook();
}

}  // namespace component
