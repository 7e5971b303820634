#include "services/signcert_svc.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "base/trace.h"
#include "ipc/channel.h"
#include "ipc/pipe_transport.h"

base::Result<SignBlob> QuillstrokePIBrokerSignCertSvc::SignCertificate(const std::uint8_t* data, std::uint32_t size) {
    return cert_signing::SignCertificate(data, size, found_on_token_, arriving_.HashOf(size));
}

int QuillstrokePIBrokerSignCertSvc::OnMsg(Channel* channel, const ipc::ByteBuffer& blob) {
    base::Result<SignBlob> signature = SignCertificate(blob.data, blob.size);

    base::Trace("OnMsgServer :: after SignCertificate");
    base::Trace("MESSAGEBLOB ========  ");
    if (signature) {
        // The signature read as text: up to its first zero byte, never past its end.
        base::Trace(std::string_view(signature->data(), strnlen(signature->data(), signature->size())));
    }

    // The reply takes the signature's bytes over: a Blob, or a NullBlob when
    // none was made.
    ipc::Value reply =
        signature ? ipc::Value::FromBlob(std::move(*signature)) : ipc::Value(ipc::ByteBuffer{0, nullptr});
    return SendMsg(ipc::kSignCertReply, channel, reply);
}
