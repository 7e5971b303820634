#pragma once
// Finding and running the helper programs that stand in for desktop dialogs
// (zenity), always without a shell: each argument reaches the program as it
// is, whatever characters it holds.

#include <functional>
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

// Starts `program` (a full path) with `arguments` as argv[1] on, standard
// input from /dev/null (or giving `input`, when there is one) and standard
// error inherited, collects its standard output and waits for it to end. The
// program file is opened and checked as os::OpenTrustedFile does (a link at
// its end followed) and run through that descriptor. Nullopt, with `error`
// saying why, when it may not or cannot be started.
std::optional<ProgramResult> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string& error, std::optional<std::string_view> input = std::nullopt);

// As RunProgram, but each piece of standard output goes to `output` as it is
// read, and the read buffer is wiped afterwards: for output that is secret
// (a PIN typed into a dialog). The program is checked and run the same way.
// The exit status (-1 when the program did not end normally), or nullopt
// with `error` set when it may not or cannot be started.
std::optional<int> RunProgramInto(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::function<void(std::string_view)>& output, std::string& error,
                                  std::optional<std::string_view> input = std::nullopt);

}  // namespace desktop
