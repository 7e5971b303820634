#pragma once
// The SignCert service: signs the bytes of request 2 with the certificate
// named by SelectedThumbprint and replies with message 3 carrying the
// detached PKCS #7 signature, or a NullBlob when none was made.

#include <cstdint>
#include <memory>

#include "ipc/channel_fwd.h"
#include "ipc/message_ids.h"
#include "ipc/msg_adaptors.h"
#include "ipc/svc_base.h"
#include "services/arriving_content.h"

class QuillstrokePIBrokerSignCertSvc : public SandboxPISvcBase,
                                       public ipc::MsgIn<ipc::kSignCertRequest, QuillstrokePIBrokerSignCertSvc, Channel> {
public:
    QuillstrokePIBrokerSignCertSvc() = default;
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

    // Signs `size` bytes at `data` into cbSignBlob/pbSignBlob.
    void SignCertificate(const std::uint8_t* data, std::uint32_t size);

private:
    std::uint32_t cbSignBlob = 0;
    std::unique_ptr<std::uint8_t[]> pbSignBlob;
    ArrivingContent arriving_;
};
