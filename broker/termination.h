#pragma once
// Ending the broker cleanly when it is told to: SIGTERM, SIGHUP and SIGINT
// remove its pipe files and end the process by that signal.

namespace broker {

// Blocks SIGTERM, SIGHUP and SIGINT in the calling thread (and so in every
// thread it starts afterwards) and starts a thread that waits for them. When
// one arrives, that thread removes the process's own files, flushes the
// trace (never waiting on a writer) and ends the process by the signal, as
// its default action would have. Call before any other thread is started.
// False when the thread could not be started; the signals then keep their
// default action.
bool HandleTerminationSignals();

}  // namespace broker
