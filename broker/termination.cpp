/*
 * Turns SIGTERM, SIGHUP and SIGINT into an orderly end of the process on a thread of its own.
 * HandleTerminationSignals blocks them first and the new thread inherits that mask, so sigwait
 * receives what would otherwise kill the process. After cleaning up, the thread ends the process
 * by the same signal.
 */
#include "broker/termination.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "base/trace.h"
#include "broker/thread.h"
#include "os/owned_files.h"

namespace broker {
namespace {

sigset_t TerminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&signals, signal);
    return signals;
}

void WaitAndEnd(sigset_t signals) {
    int received = 0;
    while (::sigwait(&signals, &received) != 0) {
    }
    base::Trace("quillstroke-broker: ending on signal " + std::to_string(received));
    os::RemoveAllOwnedFiles();
    base::FlushTrace();
    // End by the signal itself, so the parent sees how the broker ended.
    ::signal(received, SIG_DFL);
    // Only the received signal is unblocked, and only in this thread. If the raise does not end
    // the process, _exit does, with 143 for SIGTERM (128 + 15).
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, received);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(received);
    ::_exit(128 + received);
}

}  // namespace

bool HandleTerminationSignals() {
    const sigset_t signals = TerminationSignals();
    if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return false;
    if (StartDetachedThread(WaitAndEnd, signals)) return true;
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    return false;
}

}  // namespace broker
