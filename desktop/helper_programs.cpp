#include "desktop/helper_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/environment.h"

namespace desktop {

std::optional<std::string> FindOnPath(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate(folder);
            if (candidate.back() != '/') candidate.push_back('/');
            candidate.append(name);
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

std::optional<std::string> FindDialogProgram() {
    if (!base::EnvironmentSetting("DISPLAY") && !base::EnvironmentSetting("WAYLAND_DISPLAY")) return std::nullopt;
    return FindOnPath("zenity");
}

os::SpawnOptions HelperProgramOptions() {
    os::SpawnOptions options;
    // Run only a program that no other user can have put in its place, and
    // run the very file that was checked.
    options.checked_program = true;
    options.stdin_path = "/dev/null";
    // The broker blocks its termination signals and ignores SIGPIPE; a dialog
    // starts with the defaults.
    options.unblock_signals = true;
    return options;
}

}  // namespace desktop
