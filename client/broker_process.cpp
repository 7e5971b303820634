#include "client/broker_process.h"

#include <sys/wait.h>

#include <cstring>
#include <utility>

#include "os/spawn.h"

namespace quillstroke::detail {

base::Result<BrokerProcess> BrokerProcess::Spawn(const std::string& program, const std::vector<std::string>& args,
                                                 std::vector<std::string> environment, int output) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    os::SpawnOptions options;
    options.search_path = program.find('/') == std::string::npos;
    // The broker starts with no signal blocked, whatever this thread blocks.
    options.unblock_signals = true;
    options.environment = std::move(environment);
    if (output >= 0) options.stderr_fd = output;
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

}  // namespace quillstroke::detail
