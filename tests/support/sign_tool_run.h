#pragma once
// Running quillstroke-sign as a person does, for the suites of tools/sign/.

#include <string>
#include <vector>

#include "tests/support/cert_fixtures.h"

namespace qs_test {

// Runs the built quillstroke-sign with `args` (argv[1] on) as RunProgram
// does: its exit status and its standard output and error together.
ProgramRun SignTool(std::vector<std::string> args);

// The path of the built quillstroke-sign.
std::string SignToolPath();

// True when `piece` occurs in `text`.
bool Contains(const std::string& text, const std::string& piece);

}  // namespace qs_test
