#include "tools/sign/interruption.h"

#include <signal.h>
#include <unistd.h>

namespace signtool {
namespace {

volatile sig_atomic_t g_stop = 0;

void OnInterrupt(int) {
    g_stop = 1;
    static const char kNote[] = "\nquillstroke-sign: stopping after this file (Ctrl-C again stops at once)\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
}

}  // namespace

void CatchInterruption() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Blocking reads and writes go on where they were; the handler is
    // removed after it has run once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
}

bool StopRequested() { return g_stop != 0; }

}  // namespace signtool
