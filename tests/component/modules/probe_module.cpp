// A loadable module for the runtime's tests: serves the probe classes.

#include "component/component_registry.h"
#include "tests/component/modules/probe_ids.h"

namespace {

using namespace component;

class ProbeObject final : public ComObject<ProbeObject, IRunnableObject> {
public:
    // Both ids are answered through the same interface, so a client that asks for IUnknown or
    // IRunnableObject reaches one object identity.
    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IRunnableObject) return Offer<IRunnableObject>(object);
        return NoInterface(object);
    }
    HRESULT Run() override { return ReportError(E_FAIL, u"probe object cannot run", u"probe module"); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT QuillstrokeCreateComponent(const ComponentHost* host,
                                                                                      const Guid* clsid,
                                                                                      IUnknown** object) {
    // The host is attached before any object is made or error reported, and the out pointer is
    // cleared so that the failing paths leave it null.
    AttachComponentHost(host);
    *object = nullptr;
    // Detach gives up the smart pointer's reference without releasing it, so the caller now owns
    // that reference.
    if (*clsid == probe::kFailingRun) {
        *object = MakeComObject<IRunnableObject, ProbeObject>().Detach();
        return S_OK;
    }
    if (*clsid == probe::kRefusing) return ReportError(E_ACCESSDENIED, u"probe factory refused", u"probe module");
    // Success with a null object: a caller that tests the HRESULT alone would go on to use a null
    // pointer.
    if (*clsid == probe::kEmpty) return S_OK;
    return CLASS_E_CLASSNOTAVAILABLE;
}
