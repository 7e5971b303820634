#pragma once
// The broker's registry of services, installed as g_serviceManager by the
// server thread before its receive loop starts.

#include "ipc/channel_fwd.h"
#include "ipc/msg_handler.h"
#include "services/found_on_token.h"
#include "services/signcert_svc.h"
#include "services/signdata_svc.h"

class SampleServiceManager final : public SandboxPIServiceManager {
public:
    explicit SampleServiceManager(PipeTransport* transport) : transport_(transport) {}
    ~SampleServiceManager() = default;

    // The SignData service for id 0, the SignCert service for id 2, null
    // for every other id.
    MsgHandlerBase<Channel>* GetService(int msg_id) override;

    PipeTransport* transport() const { return transport_; }

private:
    PipeTransport* transport_;  // the transport served; not owned
    // What SignDummyCert leaves for SignCert; made before the services that
    // share it.
    FoundOnToken found_on_token_;
    QuillstrokePIBrokerSignDataSvc sign_data_{found_on_token_};
    QuillstrokePIBrokerSignCertSvc sign_cert_{found_on_token_};
};

// Creates the process-wide registry for `transport` and installs it as
// g_serviceManager. Returns false, leaving g_serviceManager unchanged, if it
// cannot be created. The registry lives until the process ends.
bool CreateServiceManager(PipeTransport* transport);
