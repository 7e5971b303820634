#include "broker/process_protection.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace broker {

bool ProtectProcess(const char*& error) {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        error = "cannot make the process not dumpable";
        return false;
    }
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0) {
        error = "cannot turn core files off";
        return false;
    }
    if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        error = "cannot ignore SIGPIPE";
        return false;
    }
    return true;
}

}  // namespace broker
