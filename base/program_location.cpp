/*
 * Asks the kernel for the running executable's path, so neither argv[0] nor the working directory
 * affects the answer.
 */
#include "base/program_location.h"

#include <system_error>

namespace base {

std::filesystem::path ProgramPrefix() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute()) return {};
    return program.parent_path().parent_path();
}

}  // namespace base
