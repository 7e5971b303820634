/*
 * Creates component objects by class id, trying the process-wide factory list before the
 * registered module. CoCreateInstance checks its arguments and the calling thread's count, gets
 * one base reference through CreateUnknown and trades it for the requested interface. One mutex
 * guards the list and the token counter, while the initialisation count belongs to each thread.
 */
#include "component/com_runtime.h"

#include <mutex>
#include <vector>

#include "component/component_registry.h"

namespace component {
namespace {

// Calls nest: two CoInitialize calls return S_OK then S_FALSE and leave 2, so one CoUninitialize
// leaves 1 and the thread stays initialised.
thread_local unsigned t_init_count = 0;

struct Registration {
    std::uint64_t token;
    Guid clsid;
    ComponentFactory factory;
};

std::mutex g_registry_mutex;
std::vector<Registration> g_registrations;
// Starts at 1 because token 0 marks a ComponentRegistration that holds nothing.
std::uint64_t g_next_token = 1;

// The most recent in-process factory of a class, copied so that it runs
// without the lock held.
ComponentFactory FindFactory(const Guid& clsid) {
    std::lock_guard lock(g_registry_mutex);
    // New entries go to the back, so the reverse search finds the latest; revoking it uncovers the
    // earlier one.
    for (auto it = g_registrations.rbegin(); it != g_registrations.rend(); ++it) {
        if (it->clsid == clsid) return it->factory;
    }
    return {};
}

HRESULT CreateUnknown(const Guid& clsid, IUnknown** unknown) {
    if (ComponentFactory factory = FindFactory(clsid)) {
        HRESULT hr = factory(unknown);
        if (Failed(hr)) {
            // A factory may fail after storing an object; its reference is dropped here.
            if (*unknown != nullptr) (*unknown)->Release();
            *unknown = nullptr;
            return hr;
        }
        // Success without an object becomes a failure, since CoCreateInstance dereferences the
        // result.
        return *unknown != nullptr ? hr : E_UNEXPECTED;
    }
    return CreateFromRegisteredModule(clsid, unknown);
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
    if (reserved != nullptr) return E_INVALIDARG;
    return t_init_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_init_count > 0) --t_init_count;
}

bool IsComInitialized() { return t_init_count > 0; }

HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, std::uint32_t context, const Guid& iid,
                         void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (t_init_count == 0) return CO_E_NOTINITIALIZED;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if ((context & CLSCTX_ALL) == 0) return E_INVALIDARG;

    IUnknown* raw = nullptr;
    if (HRESULT hr = CreateUnknown(clsid, &raw); Failed(hr)) return hr;
    // Releases the creation reference on return, so the caller owns just the one from
    // QueryInterface; if that fails, this release keeps the object from leaking.
    const auto unknown = ComPtr<IUnknown>::Adopt(raw);
    const HRESULT hr = unknown->QueryInterface(iid, object);
    if (Failed(hr)) *object = nullptr;
    return hr;
}

HRESULT OleRun(IUnknown* object) {
    if (object == nullptr) return E_INVALIDARG;
    ComPtr<IRunnableObject> runnable;
    if (Failed(ComPtr<IUnknown>(object).QueryInterface(IID_IRunnableObject, &runnable))) return S_OK;
    return runnable->Run();
}

ComponentRegistration& ComponentRegistration::operator=(ComponentRegistration&& other) noexcept {
    if (this != &other) {
        Revoke();
        token_ = std::exchange(other.token_, 0);
    }
    return *this;
}

void ComponentRegistration::Revoke() noexcept {
    if (token_ == 0) return;
    std::lock_guard lock(g_registry_mutex);
    std::erase_if(g_registrations, [this](const Registration& entry) { return entry.token == token_; });
    token_ = 0;
}

ComponentRegistration RegisterComponentFactory(const Guid& clsid, ComponentFactory factory) {
    std::lock_guard lock(g_registry_mutex);
    const std::uint64_t token = g_next_token++;
    g_registrations.push_back({token, clsid, std::move(factory)});
    return ComponentRegistration(token);
}

}  // namespace component
