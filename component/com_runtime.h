#pragma once
// Component creation: per-thread initialisation, creation by class id,
// the run step, and the in-process registration of class factories.
//
// A class id is served, in this order, by a factory registered in-process
// with RegisterComponentFactory, or by the module named in its registration
// file (see component_registry.h).

#include <cstdint>
#include <functional>

#include "component/com_object.h"

namespace component {

// Server contexts. Every context is served by an in-process module here; the
// values exist so that callers can state what they accept.
inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr std::uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr std::uint32_t CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr std::uint32_t CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Initialises component use on the calling thread: S_OK the first time,
// S_FALSE when the thread was already initialised. Each successful call is
// matched by one CoUninitialize. `reserved` must be null.
HRESULT CoInitialize(void* reserved);
// Ends one initialisation of the calling thread; without one it does nothing.
void CoUninitialize();
// Whether the calling thread is initialised (for tests and diagnostics).
bool IsComInitialized();

// Creates an object of class `clsid` and asks it for interface `iid`.
// Fails with CO_E_NOTINITIALIZED on a thread that is not initialised,
// CLASS_E_NOAGGREGATION with an outer object, REGDB_E_CLASSNOTREG when the
// class has no registration, and the codes of component_registry.h when its
// module cannot be used. `*object` is null after any failure.
HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, std::uint32_t context, const Guid& iid,
                         void** object);

// Puts an object into its running state: calls Run of its IRunnableObject,
// and succeeds at once for an object without one. E_INVALIDARG for null.
HRESULT OleRun(IUnknown* object);

// Makes one object of a class, with one reference for the caller.
using ComponentFactory = std::function<HRESULT(IUnknown** object)>;

// Keeps an in-process registration alive; revokes it when destroyed.
class ComponentRegistration {
public:
    ComponentRegistration() = default;
    ComponentRegistration(ComponentRegistration&& other) noexcept : token_(std::exchange(other.token_, 0)) {}
    ComponentRegistration& operator=(ComponentRegistration&& other) noexcept;
    ~ComponentRegistration() { Revoke(); }

    void Revoke() noexcept;

private:
    friend ComponentRegistration RegisterComponentFactory(const Guid& clsid, ComponentFactory factory);
    explicit ComponentRegistration(std::uint64_t token) : token_(token) {}
    std::uint64_t token_ = 0;
};

// Registers a factory for `clsid` in this process. It takes precedence over
// registration files; the most recent registration of a class wins.
[[nodiscard]] ComponentRegistration RegisterComponentFactory(const Guid& clsid, ComponentFactory factory);

}  // namespace component
