#include "ipc/svc_base.h"

#include "base/trace.h"

namespace {
// The same line for both kinds of argument-list error.
constexpr const char* kArgErrorTrace = "!! svc:OnMsgArgCountError";
}  // namespace

bool SandboxPISvcBase::OnMsgArgCountError(int) {
    base::Trace(kArgErrorTrace);
    return false;
}

bool SandboxPISvcBase::OnMsgArgTypeError(int) {
    base::Trace(kArgErrorTrace);
    return false;
}
