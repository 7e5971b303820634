#pragma once
// Starting a program as a child process, directly (no shell): each argument
// reaches the program as it is, whatever characters it holds. The one way
// this system starts programs: the client starts the broker with it, the
// desktop its dialog helpers, the tests everything they run.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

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
    // Duplicated onto the child's standard input, when not -1 (stdin_path is
    // then not used); the descriptor itself stays the caller's.
    int stdin_fd = -1;
    // Duplicated onto the child's standard output, when not -1; the
    // descriptor itself stays the caller's.
    int stdout_fd = -1;
    // Created or emptied (mode 0600) as the child's standard error, when not
    // empty.
    std::string stderr_path;
    // Duplicated onto the child's standard error, when not -1 (and no
    // stderr_path is given); the descriptor itself stays the caller's.
    int stderr_fd = -1;
    // The child's standard error goes where its standard output goes.
    bool stderr_to_stdout = false;
    // The child leads a session of its own, without a controlling terminal
    // to prompt on.
    bool new_session = false;
    // The child leads a process group of its own (its id is the child's), so
    // that it can be signalled together with the programs it starts, and the
    // terminal's Ctrl-C, which goes to the foreground group, does not reach it.
    bool new_process_group = false;
    // The child starts with no signal blocked, whatever the calling thread
    // blocks, and with SIGPIPE at its default action even where this process
    // ignores it.
    bool unblock_signals = false;
    // When not -1: the program that runs is the file open at this descriptor
    // (read through /proc/self/fd, so a file checked on its descriptor is the
    // one that runs, whatever its path names by then); argv[0] is only the
    // name the program sees. The descriptor stays the caller's; the child
    // keeps a copy, which a script's interpreter reads the script through.
    int program_fd = -1;
    // argv[0] is the full path of a program that no other user can have
    // changed: it is opened and checked as OpenTrustedFile does (a link at
    // its end followed), and the file checked is the one that runs, as with
    // program_fd. A program that fails the check is not started.
    bool checked_program = false;
    // RunProgram and RunProgramInto only: the longest the program may take
    // to finish; one still running then is killed (SIGKILL) and the run
    // fails with ETIMEDOUT. No limit when not given.
    std::optional<std::chrono::milliseconds> time_limit;
};

// Starts argv[0] with `argv` (argv[0] included): the child's process id.
// Fails with "cannot start PROGRAM: REASON" and the errno value that the
// start failed with (ENOENT for no program, EINVAL for an empty argv), or
// with "will not run PROGRAM: REASON" for a program that fails its check.
// Waiting for the child is the caller's business.
base::Result<pid_t> SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options);

// The owner of a child process that this process started: its id, and its
// wait status once collected. What happens to a child that has not been
// collected when its owner goes is chosen with the owner: kLeaveRunning
// collects it only if it has already ended (so it never lingers as a
// zombie) and otherwise lets it run; kKill ends it with SIGKILL and
// collects it.
class SpawnedProcess {
public:
    enum class AtRelease { kLeaveRunning, kKill };

    SpawnedProcess() noexcept = default;
    SpawnedProcess(pid_t pid, AtRelease at_release) noexcept : pid_(pid), at_release_(at_release) {}
    ~SpawnedProcess() { Release(); }
    SpawnedProcess(SpawnedProcess&& other) noexcept;
    SpawnedProcess& operator=(SpawnedProcess&& other) noexcept;
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // The process id, also after the process was collected; -1 for none.
    pid_t Pid() const noexcept { return pid_; }

    // The raw wait status once the process has ended, else nothing. Does not
    // wait.
    std::optional<int> Poll();

    // Waits for the process to end: its raw wait status; nothing when there
    // is no process or the wait fails.
    std::optional<int> Wait();

    // Sends `signal` to the process unless it has been collected.
    void Signal(int signal);

private:
    std::optional<int> Collect(int wait_options);
    void Release() noexcept;

    pid_t pid_ = -1;
    std::optional<int> status_;
    AtRelease at_release_ = AtRelease::kLeaveRunning;
};

struct ProgramResult {
    int exit_status = -1;  // -1 when the program did not end normally
    std::string output;    // what it wrote on standard output
};

// Starts argv as SpawnProcess does, with its standard output into a pipe
// (options.stdout_fd is not used), collects all it writes there and waits for
// it to end. With `input`, the child's standard input is a stream that gives
// it those bytes and then ends (options.stdin_fd and stdin_path are not
// used); input the child does not read is dropped. Fails, saying why, when
// it cannot be started or waited for.
base::Result<ProgramResult> RunProgram(const std::vector<std::string>& argv, SpawnOptions options,
                                       std::optional<std::string_view> input = std::nullopt);

// As RunProgram, but each piece of standard output goes to `output` as it is
// read, and the read buffer is wiped afterwards: for output that is secret
// (a PIN typed into a dialog). RunProgram is this with the pieces gathered.
// The exit status (-1 when the program did not end normally).
base::Result<int> RunProgramInto(const std::vector<std::string>& argv, SpawnOptions options,
                                 const std::function<void(std::string_view)>& output,
                                 std::optional<std::string_view> input = std::nullopt);

}  // namespace os
