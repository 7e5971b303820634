#pragma once
// The SignCert service: signs the bytes of request 2 with the certificate
// named by SelectedThumbprint and replies with message 3 carrying the
// detached PKCS #7 signature, or a NullBlob when none was made.

#include <cstdint>

#include "base/result.h"
#include "ipc/channel_fwd.h"
#include "ipc/message_ids.h"
#include "ipc/msg_adaptors.h"
#include "ipc/svc_base.h"
#include "services/arriving_content.h"
#include "services/cert_signing.h"
#include "services/found_on_token.h"

class QuillstrokePIBrokerSignCertSvc : public SandboxPISvcBase,
                                       public ipc::MsgIn<ipc::kSignCertRequest, QuillstrokePIBrokerSignCertSvc, Channel> {
public:
    // `found_on_token` is where the SignData service last found the chosen
    // certificate; it outlives the service.
    explicit QuillstrokePIBrokerSignCertSvc(const FoundOnToken& found_on_token) : found_on_token_(found_on_token) {}
    ~QuillstrokePIBrokerSignCertSvc() = default;

    int OnMsg(int msg_id, Channel* channel, ipc::Value** args, int count) override {
        return ipc::MsgIn<ipc::kSignCertRequest, QuillstrokePIBrokerSignCertSvc, Channel>::OnMsg(msg_id, channel,
                                                                                                  args, count);
    }

    // Large contents are hashed while their request arrives.
    ipc::BlobObserver* GetBlobObserver() override { return &arriving_; }

    // Serves one request: signs `blob` and sends the reply on `channel`.
    // Returns the result of sending the reply.
    int OnMsg(Channel* channel, const ipc::ByteBuffer& blob);

    // The signature of `size` bytes at `data`, or why none was made.
    base::Result<SignBlob> SignCertificate(const std::uint8_t* data, std::uint32_t size);

private:
    const FoundOnToken& found_on_token_;
    ArrivingContent arriving_;
};
