#include "client/broker_process.h"

#include <sys/wait.h>

#include <cstring>
#include <string_view>

extern char** environ;

#include "os/spawn.h"

namespace ipc {

base::Result<BrokerProcess> BrokerProcess::Spawn(const std::string& program, const std::vector<std::string>& args,
                                                 int output) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    os::SpawnOptions options;
    options.search_path = program.find('/') == std::string::npos;
    // The broker starts with no signal blocked, whatever this thread blocks.
    options.unblock_signals = true;
    if (output >= 0) {
        options.stderr_fd = output;
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("QUILLSTROKE_TRACE=")) environment.emplace_back(*entry);
        }
        environment.emplace_back("QUILLSTROKE_TRACE=stderr");
        options.environment = std::move(environment);
    }
    const base::Result<pid_t> pid = os::SpawnProcess(argv, options);
    if (!pid) {
        return base::Fail("cannot start the broker program \"" + program + "\"" +
                              (options.search_path ? " (looked up on PATH)" : "") + ": " +
                              std::strerror(pid.error().error_number),
                          pid.error().error_number);
    }
    return BrokerProcess(*pid);
}

std::string BrokerProcess::DescribeExit(int status) {
    if (WIFEXITED(status)) return "with exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        return "by signal " + std::to_string(WTERMSIG(status)) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
    }
    return "with wait status " + std::to_string(status);
}

}  // namespace ipc
