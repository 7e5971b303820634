#pragma once
// Component classes provided by loadable modules.
//
// Registration: one file per class, named "<CLSID>.component" with the class
// id in its braced upper-case form, e.g.
//   {33F0859A-2053-45F7-B220-92BF47302268}.component
// found in the first of these folders that holds one:
//   $QUILLSTROKE_COMPONENTS (when set),
//   $XDG_DATA_HOME/quillstroke/components (~/.local/share/quillstroke/components),
//   quillstroke/components in each folder of $XDG_DATA_DIRS
//     (/usr/local/share and /usr/share by default),
//   share/quillstroke/components under the prefix this program was installed
//     under (so an installed broker finds the component installed with it,
//     and a broker in build/bin the one registered in the build tree).
// The file holds "key=value" lines (registration_file.h):
//   module=/abs/path/libexample-component.so
// A relative module path is taken relative to the registration file's folder.
//
// Code runs from these files, so no other user may be able to change them:
// the registration file and the module are opened without following a
// symbolic link and checked on the open file and on every folder on their
// way (os/trusted_file.h), the registration is read through that descriptor
// and the module is loaded through its own (/proc/self/fd/N), so what was
// checked is what runs.
//
// Module: a shared library exporting the C function named by
// kComponentFactorySymbol with the signature ComponentModuleFactory. The
// factory is given this process's ComponentHost (it passes it on to
// AttachComponentHost first) and the class id asked for, and returns one
// reference to a new object in `*object`. Modules stay loaded until the
// process ends.
//
// Results of creation through a registration:
//   REGDB_E_CLASSNOTREG          no registration file for the class
//   REGDB_E_READREGDB            the registration file cannot be read
//   REGDB_E_INVALIDVALUE         it names no module
//   E_ACCESSDENIED               file, module or a folder on their way may be
//                                changed by others, or is a symbolic link
//   HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)   the module file does not exist
//   HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)  it cannot be loaded
//   HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)  it lacks the factory
//   the factory's own failure, or E_UNEXPECTED when it gave no object
// Each failure also writes a trace line naming the file and the reason.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "component/error_info.h"

namespace component {

inline constexpr const char kComponentFactorySymbol[] = "QuillstrokeCreateComponent";

extern "C" {
using ComponentModuleFactory = HRESULT(const ComponentHost* host, const Guid* clsid, IUnknown** object);
}

// The folders searched for registration files, in the order above; those
// that cannot be known (no home folder, no program path) are left out.
std::vector<std::filesystem::path> ComponentRegistrationFolders();

// The name of the registration file of `clsid`: "<CLSID>.component".
std::string ComponentRegistrationName(const Guid& clsid);

// The registration file of `clsid` in the first folder that holds one;
// empty when none does.
std::filesystem::path FindComponentRegistration(const Guid& clsid);

// Creates an object of `clsid` from its registered module. `*object` is null
// after any failure.
HRESULT CreateFromRegisteredModule(const Guid& clsid, IUnknown** object);

// Why the registration of `clsid` or the module it names cannot be used,
// checked afresh without loading anything, in words that name the file or
// folder at fault and what to do ("the folder /x on the way to ... can be
// changed by other users (mode 0777); run chmod go-w /x ..."); empty when
// nothing is found wrong with them.
std::string RegisteredModuleProblem(const Guid& clsid);

// Called with the module's path once the module is open and checked, right
// before it is loaded through its descriptor. For tests that change what the
// path names at that moment; empty: nothing is called. Returns the previous
// hook.
using ModuleLoadHook = std::function<void(const std::filesystem::path& module)>;
ModuleLoadHook SetModuleLoadHook(ModuleLoadHook hook);

}  // namespace component
