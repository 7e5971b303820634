#pragma once
// The broker's registry of services, installed as g_serviceManager by the
// server thread before its receive loop starts.

#include "ipc/channel_fwd.h"
#include "ipc/msg_handler.h"

class SampleServiceManager final : public SandboxPIServiceManager {
public:
    explicit SampleServiceManager(PipeTransport* transport) : transport_(transport) {}
    ~SampleServiceManager() = default;

    // The service that takes `msg_id`, or null. No service is registered yet,
    // so every message id goes to the top handler.
    MsgHandlerBase<Channel>* GetService(int msg_id) override;

    PipeTransport* transport() const { return transport_; }

private:
    PipeTransport* transport_;  // the transport served; not owned
};

// Creates the process-wide registry for `transport` and installs it as
// g_serviceManager. Returns false, leaving g_serviceManager unchanged, if it
// cannot be created. The registry lives until the process ends.
bool CreateServiceManager(PipeTransport* transport);
