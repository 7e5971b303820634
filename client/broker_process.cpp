/*
 * Starts the broker as the leader of its own process group, ends that group in two stages, and
 * words a wait status for messages. The group made at the start is what lets the later signals
 * reach the broker's children too.
 */
#include "client/broker_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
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
    // End signals the negative process id, which reaches the broker's children only if the broker
    // leads a group.
    options.new_process_group = true;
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

void BrokerProcess::End(std::chrono::milliseconds grace) noexcept {
    const pid_t pid = process_.Pid();
    // Gone already: collected, or taken by the system where this process
    // leaves its children to it (SIGCHLD ignored).
    const auto ended = [&] { return process_.Poll().has_value() || (::kill(pid, 0) != 0 && errno == ESRCH); };
    // An id of 0 or -1 must not get to kill, where it would address this process's own group or
    // every process it may signal.
    if (pid <= 0 || ended()) return;
    // Its group while it is not collected: its id cannot name another yet.
    const auto signal_all = [pid](int signal) {
        // Falls back to the broker alone when its group cannot be signalled.
        if (::kill(-pid, signal) != 0) ::kill(pid, signal);
    };
    signal_all(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    auto pause = std::chrono::milliseconds(1);
    while (!ended()) {
        // With a grace of zero, SIGKILL follows on the first pass unless the broker has already
        // ended.
        if (std::chrono::steady_clock::now() >= deadline) {
            signal_all(SIGKILL);
            process_.Wait();
            return;
        }
        std::this_thread::sleep_for(pause);
        // Pauses run 1, 2, 4, 8, 16, then 20 ms, so a quick exit is noticed early and a slow one
        // costs few wakeups.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

std::string BrokerProcess::DescribeExit(int status) {
    if (WIFEXITED(status)) return "with exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        // The abbreviation comes without its prefix, so signal 15 reads "by signal 15 (SIGTERM)";
        // a number without a name is shown alone.
        return "by signal " + std::to_string(WTERMSIG(status)) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
    }
    return "with wait status " + std::to_string(status);
}

}  // namespace quillstroke::detail
