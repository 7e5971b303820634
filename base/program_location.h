#pragma once
// Where the running program was installed.

#include <filesystem>

namespace base {

// The prefix that the running program was installed under: the folder above
// the one that holds the program file (for /usr/local/bin/quillstroke-broker,
// /usr/local; for build/bin/quillstroke-broker, build). Links to the program
// are followed to the file itself. Empty when it cannot be told.
std::filesystem::path ProgramPrefix();

}  // namespace base
