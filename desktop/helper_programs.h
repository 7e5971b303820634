#pragma once
// Finding and running the helper programs that stand in for desktop dialogs
// (zenity), always without a shell: each argument reaches the program as it
// is, whatever characters it holds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/spawn.h"

namespace desktop {

// The path of the executable regular file `name` in the first $PATH entry
// that has one. Only absolute entries are searched, so a program is never
// taken from whatever folder the process was started in.
std::optional<std::string> FindOnPath(std::string_view name);

// zenity's path when a graphical session is present ($DISPLAY or
// $WAYLAND_DISPLAY set) and zenity is on $PATH; nullopt otherwise.
std::optional<std::string> FindDialogProgram();

using ProgramResult = os::ProgramResult;

// Starts `program` (a path) with `arguments` as argv[1] on, standard input
// from /dev/null and standard error inherited, collects its standard output
// and waits for it to end. Nullopt, with `error` saying why, when it cannot
// be started.
std::optional<ProgramResult> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string& error);

}  // namespace desktop
