#pragma once
// Component classes provided by loadable modules.
//
// Registration: one file per class, named "<CLSID>.component" with the class
// id in its braced upper-case form, e.g.
//   {33F0859A-2053-45F7-B220-92BF47302268}.component
// in the folder $QUILLSTROKE_COMPONENTS when that is set (and then only
// there), else $XDG_DATA_HOME/quillstroke/components (~/.local/share/...).
// The file holds "key=value" lines; blank lines and lines starting with '#'
// are ignored, and so are unknown keys:
//   module=/abs/path/libexample-component.so
// A relative module path is taken relative to the registration file's folder.
// The registration file and the module must be owned by the user (or root),
// not writable by others, and writable by the group only when that group is
// the user's own, since the module's code runs in the loading process.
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
//   E_ACCESSDENIED               file or module may be changed by others
//   HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)   the module file does not exist
//   HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)  it cannot be loaded
//   HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)  it lacks the factory
//   the factory's own failure, or E_UNEXPECTED when it gave no object
// Each failure also writes a trace line naming the file and the reason.

#include <filesystem>

#include "component/error_info.h"

namespace component {

inline constexpr const char kComponentFactorySymbol[] = "QuillstrokeCreateComponent";

extern "C" {
using ComponentModuleFactory = HRESULT(const ComponentHost* host, const Guid* clsid, IUnknown** object);
}

// The folder searched for registration files; empty when no folder is known.
std::filesystem::path ComponentRegistrationDirectory();

// The registration file of `clsid`: "<CLSID>.component" in that folder; empty
// when no folder is known.
std::filesystem::path ComponentRegistrationFile(const Guid& clsid);

// Creates an object of `clsid` from its registered module. `*object` is null
// after any failure.
HRESULT CreateFromRegisteredModule(const Guid& clsid, IUnknown** object);

}  // namespace component
