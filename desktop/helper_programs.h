#pragma once
// Finding and running the helper programs that stand in for desktop dialogs
// (zenity), always without a shell (os/spawn.h): each argument reaches the
// program as it is, whatever characters it holds.

#include <optional>
#include <string>
#include <string_view>

#include "os/spawn.h"

namespace desktop {

// The path of the executable regular file `name` in the first $PATH entry
// that has one. Only absolute entries are searched, so a program is never
// taken from whatever folder the process was started in.
std::optional<std::string> FindOnPath(std::string_view name);

// zenity's path when a graphical session is present ($DISPLAY or
// $WAYLAND_DISPLAY set) and zenity is on $PATH; nullopt otherwise.
std::optional<std::string> FindDialogProgram();

// How a helper program is run with os::RunProgram or os::RunProgramInto,
// argv[0] its full path: only when no other user can have changed it, as
// the very file that was checked (SpawnOptions::checked_program); standard
// input from /dev/null (unless the run gives input); standard error
// inherited; and with no signal blocked and SIGPIPE at its default, however
// the broker treats them.
os::SpawnOptions HelperProgramOptions();

}  // namespace desktop
