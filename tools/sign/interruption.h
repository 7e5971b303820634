#pragma once
// Ctrl-C during a signing run: the first SIGINT only asks the run to stop
// after the file being signed (so no file is left half-done); a second one
// ends the program at once, as SIGINT does by default.

namespace signtool {

// Installs the handler; from then on StopRequested() tells whether SIGINT came.
void CatchInterruption();
bool StopRequested();

}  // namespace signtool
