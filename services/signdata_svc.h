#pragma once
// The SignData service: runs one signing operation through the signing
// component for request 0, remembers the chosen certificate's thumbprint in
// SelectedThumbprint, sizes a signature with that certificate and replies
// with message 1 carrying fourteen "~"-terminated fields, or with message 1
// without values when the operation fails.

#include <cstdint>

#include "ipc/channel_fwd.h"
#include "ipc/message_ids.h"
#include "ipc/msg_adaptors.h"
#include "ipc/svc_base.h"
#include "services/found_on_token.h"

class QuillstrokePIBrokerSignDataSvc : public SandboxPISvcBase,
                                       public ipc::MsgIn<ipc::kSignDataRequest, QuillstrokePIBrokerSignDataSvc, Channel> {
public:
    // `found_on_token` learns where SignDummyCert finds each certificate; it
    // outlives the service.
    explicit QuillstrokePIBrokerSignDataSvc(FoundOnToken& found_on_token) : found_on_token_(found_on_token) {}
    ~QuillstrokePIBrokerSignDataSvc() = default;

    int OnMsg(int msg_id, Channel* channel, ipc::Value** args, int count) override {
        return ipc::MsgIn<ipc::kSignDataRequest, QuillstrokePIBrokerSignDataSvc, Channel>::OnMsg(msg_id, channel,
                                                                                                  args, count);
    }

    // Serves one request (its argument is not read) and sends the reply on
    // `channel`. Returns the result of sending the reply.
    int OnMsg(Channel* channel, const ipc::ByteBuffer& blob);

    // Finds the certificate named by `thumbprint`, checks its validity and
    // sizes a signature with it, into the two fields below.
    void SignDummyCert(const char* thumbprint);

    std::uint8_t CertTimeInvalid() const { return bCertTimeInvalid; }
    std::uint32_t SignBlobSize() const { return cbSignBlob; }

private:
    std::uint8_t bCertTimeInvalid = 0;
    std::uint32_t cbSignBlob = 0;
    FoundOnToken& found_on_token_;
};
