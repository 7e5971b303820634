#include "desktop/helper_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/environment.h"
#include "os/trusted_file.h"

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

std::optional<int> RunProgramInto(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::function<void(std::string_view)>& output, std::string& error,
                                  std::optional<std::string_view> input) {
    // Run only a program that no other user can have put in its place, and
    // run the very file that was checked.
    os::TrustedFileFailure failure;
    const base::UniqueFd file = os::OpenTrustedFile(program, failure, os::FinalLink::kFollow);
    if (!file.Valid()) {
        error = "will not run " + program + ": " + failure.message;
        return std::nullopt;
    }
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    os::SpawnOptions options;
    options.stdin_path = "/dev/null";
    options.program_fd = file.Get();
    // The broker blocks its termination signals and ignores SIGPIPE; a dialog
    // starts with the defaults.
    options.unblock_signals = true;
    return os::RunProgramInto(argv, options, output, error, input);
}

std::optional<ProgramResult> RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string& error, std::optional<std::string_view> input) {
    ProgramResult result;
    const std::optional<int> status = RunProgramInto(
        program, arguments, [&result](std::string_view piece) { result.output.append(piece); }, error, input);
    if (!status) return std::nullopt;
    result.exit_status = *status;
    return result;
}

}  // namespace desktop
