/*
 * Resolves a message id to a handler through the process-wide registry, falling back to the
 * handler that was asked when the registry is absent or has no entry for the id.
 */
#include "ipc/msg_handler.h"

SandboxPIServiceManager* g_serviceManager = nullptr;

MsgHandlerBase<Channel>* FindService(int msg_id) {
    if (g_serviceManager == nullptr) return nullptr;
    return g_serviceManager->GetService(msg_id);
}

template <>
MsgHandlerBase<Channel>* MsgHandlerBase<Channel>::ResolveHandler(int msg_id) {
    MsgHandlerBase<Channel>* service = FindService(msg_id);
    return service != nullptr ? service : this;
}

bool MessageHandler::OnMsgArgCountError(int) { return false; }

bool MessageHandler::OnMsgArgTypeError(int) { return false; }

int BadMessageRecv::OnMsg(int, Channel*, ipc::Value**, int) { return ipc::kUnhandledMessage; }
