#include "ipc/svc_base.h"

#include "platform/trace.h"

namespace {
// The same line for both kinds of argument-list error.
constexpr const char* kArgErrorTrace = "!! svc:OnMsgArgCountError";
}  // namespace

bool SandboxPISvcBase::OnMsgArgCountError(int) {
    platform::Trace(kArgErrorTrace);
    return false;
}

bool SandboxPISvcBase::OnMsgArgTypeError(int) {
    platform::Trace(kArgErrorTrace);
    return false;
}
