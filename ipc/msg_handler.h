#pragma once
// The handler interface that the receive loop calls for every decoded message,
// the handler of last resort, and the process-wide service registry through
// which a message id is resolved to the handler that serves it.

#include <cstdint>

#include "ipc/blob_observer.h"
#include "ipc/channel_fwd.h"
#include "ipc/result_codes.h"

// The handler interface. The receive loop resolves a handler for each message
// through the top handler's ResolveHandler and calls its OnMsg; a result of 0
// lets the loop read the next message, anything else ends it.
template <class ChannelT>
class MsgHandlerBase {
public:
    MsgHandlerBase(const MsgHandlerBase&) = delete;
    MsgHandlerBase& operator=(const MsgHandlerBase&) = delete;

    // Handles one message. `args` holds `count` (0 to 10) pointers to values
    // that belong to the receive loop and live only during the call.
    virtual int OnMsg(int msg_id, ChannelT* channel, ipc::Value** args, int count) = 0;
    // A request arrived with `count` arguments, which is not what it takes.
    virtual bool OnMsgArgCountError(int count) = 0;
    // A request's argument could not be unpacked as the type `type_code`.
    virtual bool OnMsgArgTypeError(int type_code) = 0;

    // The handler registered for `msg_id`, or this object when none is.
    // Never null.
    MsgHandlerBase* ResolveHandler(int msg_id);

    // The observer that this handler wants to see the blob argument of its
    // messages while they arrive (see blob_observer.h); null for none.
    virtual ipc::BlobObserver* GetBlobObserver() { return nullptr; }

    // The answer to the channel's control request; 0 means no reply is sent.
    int32_t GetControlReply() const { return 0; }

protected:
    MsgHandlerBase() = default;
    // Handlers are never deleted through this interface.
    ~MsgHandlerBase() = default;
};

// A plain handler: argument-list errors are ignored.
class MessageHandler : public MsgHandlerBase<Channel> {
public:
    bool OnMsgArgCountError(int count) override;
    bool OnMsgArgTypeError(int type_code) override;

protected:
    MessageHandler() = default;
    ~MessageHandler() = default;
};

// The handler of last resort: any message that reaches it ends the receive
// loop with kUnhandledMessage, without a trace and without a reply.
class BadMessageRecv : public MessageHandler {
public:
    BadMessageRecv() = default;
    ~BadMessageRecv() = default;

    int OnMsg(int msg_id, Channel* channel, ipc::Value** args, int count) override;
};

// The registry of services: maps a message id to the handler serving it.
class SandboxPIServiceManager {
public:
    SandboxPIServiceManager(const SandboxPIServiceManager&) = delete;
    SandboxPIServiceManager& operator=(const SandboxPIServiceManager&) = delete;

    // The handler for `msg_id`, or null when no service takes it.
    virtual MsgHandlerBase<Channel>* GetService(int msg_id) = 0;

protected:
    SandboxPIServiceManager() = default;
    // The registry lives until the process ends; it is never deleted through
    // this interface.
    ~SandboxPIServiceManager() = default;
};

// The process-wide registry; null until the server thread creates it, and
// used only on that thread.
extern SandboxPIServiceManager* g_serviceManager;

// The registered handler for `msg_id`: null when there is no registry or the
// registry does not take that id.
MsgHandlerBase<Channel>* FindService(int msg_id);

template <>
MsgHandlerBase<Channel>* MsgHandlerBase<Channel>::ResolveHandler(int msg_id);
