#pragma once
// Running another program from a benchmark the way a person would start it:
// a fresh process, its output discarded, waited for.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "bench/bench_clock.h"

extern char** environ;

namespace qs_bench {

struct RunOutcome {
    int exit_status = -1;  // -1 when it could not start or did not end normally
    Seconds cpu{};         // the processor time it used
};

// Runs words[0] (looked up on PATH when it holds no '/') with `words` as its
// arguments and `env` ("NAME=value") added to this process's environment.
inline RunOutcome RunQuietly(const std::vector<std::string>& words, const std::vector<std::string>& env = {}) {
    RunOutcome outcome;
    std::vector<std::string> owned = words;
    std::vector<char*> argv;
    for (std::string& word : owned) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (owned.empty() || ::posix_spawn_file_actions_init(&actions) != 0) return outcome;
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, owned[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return outcome;
    const auto seconds = [](const timeval& t) { return Seconds(static_cast<double>(t.tv_sec) + t.tv_usec / 1e6); };
    outcome.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    return outcome;
}

}  // namespace qs_bench
