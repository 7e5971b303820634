#pragma once
// Starting a program as a child process, directly (no shell): each argument
// reaches the program as it is, whatever characters it holds. The one way
// this system starts programs: the client starts the broker with it, the
// desktop its dialog helpers, the tests everything they run.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace os {

struct SpawnOptions {
    // A program name without '/' is looked up on PATH (as execvp does);
    // otherwise it is taken as a path.
    bool search_path = false;
    // The child's whole environment ("NAME=value" entries); this process's
    // own when not given.
    std::optional<std::vector<std::string>> environment;
    // Opened read-only as the child's standard input, when not empty.
    std::string stdin_path;
    // Duplicated onto the child's standard output, when not -1; the
    // descriptor itself stays the caller's.
    int stdout_fd = -1;
    // Created or emptied (mode 0600) as the child's standard error, when not
    // empty.
    std::string stderr_path;
    // The child starts with no signal blocked, whatever the calling thread
    // blocks.
    bool unblock_signals = false;
};

// Starts argv[0] with `argv` (argv[0] included). The child's process id, or
// -1 with `error` set to the errno value that the start failed with (ENOENT
// for no program, EINVAL for an empty argv). Waiting for the child is the
// caller's business.
pid_t SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options, int& error);

}  // namespace os
