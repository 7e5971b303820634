#include "services/service_manager.h"

#include <memory>

MsgHandlerBase<Channel>* SampleServiceManager::GetService(int msg_id) {
    switch (msg_id) {
        case ipc::kSignDataRequest:
            return &sign_data_;
        case ipc::kSignCertRequest:
            return &sign_cert_;
        default:
            return nullptr;
    }
}

bool CreateServiceManager(PipeTransport* transport) {
    // Owns the registry for the rest of the process; a later call replaces it.
    static std::unique_ptr<SampleServiceManager> registry;
    try {
        auto created = std::make_unique<SampleServiceManager>(transport);
        g_serviceManager = created.get();
        registry = std::move(created);
        return true;
    } catch (...) {
        return false;
    }
}
