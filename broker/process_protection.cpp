#include "broker/process_protection.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>

namespace broker {
namespace {

// The failure of `step`, with the errno of the call that failed (read before
// anything else can change it).
tl::unexpected<base::Failure> StepFailed(const char* step) {
    const int error = errno;
    return base::Fail(step, error);
}

}  // namespace

base::Result<void> ProtectProcess() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return StepFailed("cannot make the process not dumpable");
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0) return StepFailed("cannot turn core files off");
    if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) return StepFailed("cannot ignore SIGPIPE");
    return {};
}

}  // namespace broker
