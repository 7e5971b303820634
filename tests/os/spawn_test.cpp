/*
 * Starts real programs and checks what reaches them: arguments, environment, standard streams,
 * signal state and the file that is run. Most checks go through Spawned, which sends the child's
 * output into a pipe, reads it to the end and then collects the child, so that a test can compare
 * plain text. The later tests cover running a program under a time limit, and the owner object
 * that kills or leaves its child when released. Signal masks, dispositions and environment belong
 * to the test process itself, so the tests that alter signals put them back.
 */
#include "os/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "tests/support/env_override.h"

namespace {

// The exit code stays -1 when the program did not start or was ended by a signal.
struct Outcome {
    int exit_code = -1;
    std::string output;
};

// Runs argv with `options`, its standard output into a pipe, and waits.
Outcome Spawned(const std::vector<std::string>& argv, os::SpawnOptions options = {}) {
    int fds[2];
    // O_CLOEXEC keeps the pipe's own descriptors from staying open in the child, which needs only
    // its standard output.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::UniqueFd read_end(fds[0]);
    base::UniqueFd write_end(fds[1]);
    options.stdout_fd = write_end.Get();
    const base::Result<pid_t> started = os::SpawnProcess(argv, options);
    // Our copy of the write end has to close before the loop below: while it is open, read would
    // wait for more even after the child has ended.
    write_end.Close();
    Outcome outcome;
    if (!started) {
        ADD_FAILURE() << started.error().text;
        return outcome;
    }
    const pid_t pid = *started;
    char buffer[4096];
    // Output is drained before waitpid. In the other order, a child that writes more than the pipe
    // holds would block, and both sides would wait for each other.
    for (ssize_t got; (got = ::read(read_end.Get(), buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, got);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(SpawnProcess, ArgumentsReachTheProgramAsTheyAre) {
    // sh -c takes the word after the script as $0, so "sh" is not printed. The four words after it
    // become "$@", and printf repeats its format for each, the empty one included.
    const Outcome outcome = Spawned({"/bin/sh", "-c", "printf '[%s]' \"$@\"", "sh", "a b", "$HOME", "'\"", ""});
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, "[a b][$HOME]['\"][]");
}

TEST(SpawnProcess, EnvironmentIsThisProcessesUnlessGiven) {
    qs_test::EnvOverride marker("QS_SPAWN_MARKER", "inherited");
    EXPECT_NE(Spawned({"/usr/bin/env"}).output.find("QS_SPAWN_MARKER=inherited\n"), std::string::npos);

    os::SpawnOptions options;
    options.environment = std::vector<std::string>{"ONLY=this", "AND=that"};
    // An exact comparison, not a search: the given list replaces the whole environment and keeps
    // its order.
    EXPECT_EQ(Spawned({"/usr/bin/env"}, options).output, "ONLY=this\nAND=that\n");
}

TEST(SpawnProcess, StandardInputAndErrorGoWhereTheyAreSent) {
    char folder_template[] = "/tmp/qs-spawn-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // array.
    ASSERT_NE(::mkdtemp(folder_template), nullptr);
    const std::string errors = std::string(folder_template) + "/errors";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the child starts. It is longer than "to-stderr", so a file that was not truncated would show
    // its tail.
    std::ofstream(errors) << "old content that must go\n";
    ::chmod(errors.c_str(), 0644);

    os::SpawnOptions options;
    options.stdin_path = "/dev/null";
    options.stderr_path = errors;
    // cat ends at once on /dev/null instead of reading our own input.
    const Outcome outcome = Spawned({"/bin/sh", "-c", "cat; echo to-stderr >&2; echo done"}, options);
    EXPECT_EQ(outcome.output, "done\n");
    std::ifstream in(errors);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "to-stderr\n");

    // A file that the child creates is private to the user.
    const std::string created = std::string(folder_template) + "/created";
    options.stderr_path = created;
    Spawned({"/bin/true"}, options);
    struct stat info {};
    ASSERT_EQ(::stat(created.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::unlink(errors.c_str());
    ::unlink(created.c_str());
    ::rmdir(folder_template);
}

TEST(SpawnProcess, NamesAreLookedUpOnPathOnlyWhenAsked) {
    // The same name starts further down once search_path is set, so the failure here comes from
    // the missing search.
    const base::Result<pid_t> not_searched = os::SpawnProcess({"true"}, {});
    ASSERT_FALSE(not_searched);
    EXPECT_EQ(not_searched.error().error_number, ENOENT);
    EXPECT_EQ(not_searched.error().text, "cannot start true: No such file or directory");

    os::SpawnOptions search;
    search.search_path = true;
    EXPECT_EQ(Spawned({"true"}, search).exit_code, 0);
    // A program that cannot be found is reported by SpawnProcess itself, not as the exit status of
    // a started child.
    const base::Result<pid_t> missing = os::SpawnProcess({"qs-no-such-program"}, search);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_number, ENOENT);

    // An empty argv names no program at all, which gives EINVAL rather than ENOENT.
    const base::Result<pid_t> nothing = os::SpawnProcess({}, search);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().error_number, EINVAL);
}

TEST(SpawnProcess, SignalsBlockedHereStayBlockedUnlessUnblocked) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t saved;
    // A child inherits the signal mask and keeps it through exec, so blocking SIGUSR1 here is
    // enough to see it there. The old mask is kept for restoring.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &saved), 0);
    // /proc/self is grep's own entry, so the line it prints is the mask the child really runs
    // with.
    const std::vector<std::string> argv = {"/bin/grep", "SigBlk", "/proc/self/status"};
    const std::string inherited = Spawned(argv).output;
    os::SpawnOptions options;
    options.unblock_signals = true;
    const std::string unblocked = Spawned(argv, options).output;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);

    EXPECT_EQ(inherited, "SigBlk:\t0000000000000200\n");  // SIGUSR1 is signal 10: bit 9
    EXPECT_EQ(unblocked, "SigBlk:\t0000000000000000\n");
}

TEST(SpawnProcess, AnUnblockedChildStartsWithSigpipeAtItsDefaultEvenWhereItIsIgnoredHere) {
    struct sigaction ignore {};
    // An ignored signal stays ignored through exec, while one with a handler would be reset to its
    // default. Only SIG_IGN can therefore show the difference.
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
    const std::vector<std::string> argv = {"/bin/grep", "SigIgn", "/proc/self/status"};
    const std::string inherited = Spawned(argv).output;
    os::SpawnOptions options;
    options.unblock_signals = true;
    const std::string restored = Spawned(argv, options).output;
    ::sigaction(SIGPIPE, &saved, nullptr);

    // SIGPIPE is signal 13: bit 12 of the mask (others may be ignored by whoever started us).
    const auto pipe_ignored = [](const std::string& line) {
        // Reads the hexadecimal number after the tab and tests one bit: 1 << 12 is 0x1000, so a
        // mask of 0000000000001000 gives true and 0000000000000000 gives false.
        return (std::stoull(line.substr(line.find('\t') + 1), nullptr, 16) & (1ull << (SIGPIPE - 1))) != 0;
    };
    EXPECT_TRUE(pipe_ignored(inherited)) << inherited;
    EXPECT_FALSE(pipe_ignored(restored)) << restored;
}

// The file open at the descriptor runs, a script as well as a binary, even
// when its path names another file by then.
TEST(SpawnProcess, AProgramGivenByDescriptorIsTheFileOpenThere) {
    qs_test::TempFolder folder;
    const std::string script = (folder.Path() / "tool").string();
    std::ofstream(script) << "#!/bin/sh\necho \"checked $*\"\n";
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    const base::UniqueFd checked(::open(script.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(checked.Valid());
    // unlink removes only the name; the open descriptor keeps the first script alive. The file
    // written next under the same path is a different one.
    ASSERT_EQ(::unlink(script.c_str()), 0);
    std::ofstream(script) << "#!/bin/sh\necho swapped\n";
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);

    os::SpawnOptions options;
    options.program_fd = checked.Get();
    EXPECT_EQ(Spawned({script, "a b"}, options).output, "checked a b\n");

    const base::UniqueFd binary(::open("/usr/bin/printf", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(binary.Valid());
    options.program_fd = binary.Get();
    // search_path is off, so the bare name would not start by itself. The descriptor picks the
    // program, and "printf" is merely its argv[0].
    EXPECT_EQ(Spawned({"printf", "[%s]", "-x"}, options).output, "[-x]");
}

// A `sleep 60` owned by a SpawnedProcess with the given release.
os::SpawnedProcess Sleeper(os::SpawnedProcess::AtRelease at_release) {
    const base::Result<pid_t> pid = os::SpawnProcess({"/bin/sleep", "60"}, {});
    EXPECT_TRUE(pid) << pid.error().text;
    // After a failed start the owner holds -1, the same value that a moved-from owner shows.
    return os::SpawnedProcess(pid.value_or(-1), at_release);
}

// Signal 0 sends nothing and only checks the id. A zombie still counts as existing, so false means
// that the child was also collected.
bool Exists(pid_t pid) { return ::kill(pid, 0) == 0; }

// Under a time limit, a program that has not finished in time is stopped
// and the run fails with ETIMEDOUT, whether it still writes or has closed
// its output; one that finishes in time gives its output as without one.
TEST(RunProgram, AProgramOverItsTimeLimitIsStoppedAndTheRunFails) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool finishes;
    };
    // exec replaces the shell with sleep, so the process that was started is the one still running
    // at the limit.
    const Case cases[] = {
        {"finishes in time", {"sh", "-c", "echo done"}, true},
        {"still running", {"sh", "-c", "echo started; exec sleep 30"}, false},
        {"output closed, still running", {"sh", "-c", "exec >&-; exec sleep 30"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::SpawnOptions options;
        options.search_path = true;
        // 30 seconds leave a slow machine ample time to finish; 300 ms are far below the 30 second
        // sleep of the other cases.
        options.time_limit = std::chrono::milliseconds(c.finishes ? 30000 : 300);
        const auto start = std::chrono::steady_clock::now();
        const base::Result<os::ProgramResult> run = os::RunProgram(c.argv, options);
        // Ten seconds lie between the 300 ms limit and the 30 second sleep, so a run that waited
        // for the program's own end fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "stopped at its limit";
        if (c.finishes) {
            ASSERT_TRUE(run) << run.error().text;
            EXPECT_EQ(run->exit_status, 0);
            EXPECT_EQ(run->output, "done\n");
        } else {
            ASSERT_FALSE(run);
            EXPECT_EQ(run.error().error_number, ETIMEDOUT);
            EXPECT_THAT(run.error().text, testing::HasSubstr("did not finish within 300 ms"));
        }
    }
}

TEST(SpawnedProcess, ReleaseKillsOrLeavesARunningChildAsChosen) {
    pid_t killed = -1;
    {
        os::SpawnedProcess owner = Sleeper(os::SpawnedProcess::AtRelease::kKill);
        killed = owner.Pid();
        os::SpawnedProcess moved = std::move(owner);  // the release goes with the process
        // Reading the moved-from owner is intended: it must have given up the process, or two
        // owners would act on one id at release.
        EXPECT_EQ(owner.Pid(), -1);
        EXPECT_EQ(moved.Poll(), std::nullopt);
    }
    EXPECT_FALSE(Exists(killed)) << "killed and collected, not left as a zombie";

    pid_t left = -1;
    {
        os::SpawnedProcess owner = Sleeper(os::SpawnedProcess::AtRelease::kLeaveRunning);
        left = owner.Pid();
    }
    EXPECT_TRUE(Exists(left));
    // The child left running is still ours to end; a new owner built from the bare id kills it as
    // the test returns.
    os::SpawnedProcess cleanup(left, os::SpawnedProcess::AtRelease::kKill);
}

TEST(SpawnedProcess, PollAndWaitGiveTheWaitStatusOnce) {
    // kLeaveRunning is enough here, as the test ends and collects the child itself.
    os::SpawnedProcess owner = Sleeper(os::SpawnedProcess::AtRelease::kLeaveRunning);
    EXPECT_EQ(owner.Poll(), std::nullopt);
    owner.Signal(SIGTERM);
    const std::optional<int> status = owner.Wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    // The system hands out a child's status only once, so these repeated answers must come from
    // what the owner stored at the first Wait.
    EXPECT_EQ(owner.Poll(), status);
    EXPECT_EQ(owner.Wait(), status);
    EXPECT_GT(owner.Pid(), 0);
}

}  // namespace
