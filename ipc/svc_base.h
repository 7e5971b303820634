#pragma once
// The base of every broker service: a handler that sends its replies through
// MsgOut and traces (and otherwise ignores) requests with a wrong argument list.

#include "ipc/channel_fwd.h"
#include "ipc/msg_adaptors.h"
#include "ipc/msg_handler.h"

class SandboxPISvcBase : public MsgHandlerBase<Channel>, public ipc::MsgOut<Channel> {
public:
    // Both write the trace line "!! svc:OnMsgArgCountError" and return false,
    // so the request gets no reply and the receive loop goes on.
    bool OnMsgArgCountError(int count) override;
    bool OnMsgArgTypeError(int type_code) override;

protected:
    SandboxPISvcBase() = default;
    ~SandboxPISvcBase() = default;
};
