#include "services/signcert_svc.h"

#include <cstring>
#include <string_view>

#include "base/trace.h"
#include "ipc/channel.h"
#include "ipc/pipe_transport.h"
#include "services/cert_signing.h"

void QuillstrokePIBrokerSignCertSvc::SignCertificate(const std::uint8_t* data, std::uint32_t size) {
    SignCertificateInto(data, size, cbSignBlob, pbSignBlob, arriving_.HashOf(size));
}

int QuillstrokePIBrokerSignCertSvc::OnMsg(Channel* channel, const ipc::ByteBuffer& blob) {
    cbSignBlob = 0;
    pbSignBlob.reset();

    SignCertificate(blob.data, blob.size);

    base::Trace("OnMsgServer :: after SignCertificate");
    base::Trace("MESSAGEBLOB ========  ");
    if (pbSignBlob) {
        // The signature read as text: up to its first zero byte, never past its end.
        const char* text = reinterpret_cast<const char*>(pbSignBlob.get());
        base::Trace(std::string_view(text, strnlen(text, cbSignBlob)));
    }

    ipc::Value reply(ipc::ByteBuffer{cbSignBlob, pbSignBlob.get()});
    // The reply holds its own copy; the block is not needed any more.
    pbSignBlob.reset();
    cbSignBlob = 0;
    return SendMsg(ipc::kSignCertReply, channel, reply);
}
