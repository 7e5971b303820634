#pragma once
// What the broker does to itself before it touches a key or a PIN.

#include "base/result.h"

namespace broker {

// Makes the process not dumpable (no debugger of the same user may attach,
// /proc/PID/mem and the like belong to root) and sets its core file size to
// zero, so that no key material can be read out of it or left in a core
// file; and ignores SIGPIPE, so that a reader of its output that goes away
// makes a write fail instead of ending the process. The failure names the
// step that could not be done.
base::Result<void> ProtectProcess();

}  // namespace broker
