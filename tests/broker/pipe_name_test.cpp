// The broker's pipe: first instance only, stale sockets replaced, invalid
// names refused without creating anything, a squatted shared folder avoided.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/unique_fd.h"
#include "tests/broker/broker_fixture.h"

namespace {

using qs_test::kPromptly;

// A refused newcomer must leave the running broker untouched, and the name must stay taken both
// while the socket file exists and after it has gone.
TEST_F(BrokerTest, SecondBrokerOnANameInUseExitsWith1) {
    qs_test::ChildProcess first = StartServing("abc");
    EXPECT_EQ(Start({"--ipc=abc", "--proc={PID}"}).WaitExit(kPromptly), 1);

    // The first broker was not disturbed: it still takes its client.
    os::PipeHandle client = qs_test::ConnectToBroker(pipe_dir_, "abc");
    ASSERT_TRUE(client.IsValid());
    // The socket file disappears once the broker has its client, so this wait makes sure the next
    // attempt meets a name that is taken although no socket file shows it.
    ASSERT_TRUE(qs_test::WaitUntil([&] { return !qs_test::PathExists(SocketPath("abc")); }));
    // While that connection lives the name stays taken, socket file or not.
    EXPECT_EQ(Start({"--ipc=abc", "--proc={PID}"}).WaitExit(kPromptly), 1);
    EXPECT_TRUE(first.IsRunning());
}

TEST_F(BrokerTest, StaleSocketIsReplaced) {
    // The broker has not run yet, so the directory that bind needs is made here. It is private
    // because the broker refuses one that others can read, as PipeDirectoryOpenToOthersExitsWith1
    // checks.
    ASSERT_EQ(::mkdir(pipe_dir_.c_str(), 0700), 0);
    // A socket file with no listener, as a broker that was killed leaves it.
    const std::string stale = SocketPath("abc");
    {
        // Closing a bound socket does not remove its file, so the end of this scope leaves a path
        // that nobody listens on.
        const base::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, stale.c_str());
        ASSERT_EQ(::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    qs_test::ChildProcess broker = Start({"--ipc=abc", "--proc={PID}"});
    // A connection to the leftover file would be refused, so a valid handle means the broker has
    // put a listening socket in its place.
    os::PipeHandle client = qs_test::ConnectToBroker(pipe_dir_, "abc");
    EXPECT_TRUE(client.IsValid());
    EXPECT_TRUE(broker.IsRunning());
}

TEST_F(BrokerTest, InvalidNamesExitWith1AndCreateNothingOutsideThePipeDirectory) {
    // 200 characters do not fit in sun_path, which has room for 108 bytes on Linux.
    const std::string too_long(200, 'n');
    for (const std::string name : {"..", ".", "a/b", "../escape", too_long.c_str()}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Start({"--ipc=" + name, "--proc={PID}"}).WaitExit(kPromptly), 1);
        const std::vector<std::string> entries = qs_test::DirectoryEntries(root_.Path().string());
        // The broker may or may not have made its pipe directory before it rejects the name; both
        // are accepted. Anything else here, such as a file made by "../escape", fails the test.
        EXPECT_TRUE(entries.empty() || entries == std::vector<std::string>{"pipes"});
        EXPECT_EQ(qs_test::DirectoryEntries(pipe_dir_), std::vector<std::string>{});
    }
}

TEST_F(BrokerTest, PipeDirectoryOpenToOthersExitsWith1) {
    ASSERT_EQ(::mkdir(pipe_dir_.c_str(), 0700), 0);
    // The umask filters the mode given to mkdir but not the one given to chmod, so this makes the
    // mode exactly 0755. Others can then read and enter the folder but not write to it, and that
    // alone is enough for a refusal.
    ASSERT_EQ(::chmod(pipe_dir_.c_str(), 0755), 0);
    EXPECT_EQ(Start({"--ipc=abc", "--proc={PID}"}).WaitExit(kPromptly), 1);
    EXPECT_EQ(qs_test::DirectoryEntries(pipe_dir_), std::vector<std::string>{});
}

}  // namespace

namespace {

// Another user took /tmp/quillstroke-<uid> first: the broker serves from a
// private directory under its user's home instead, and its trace says why.
TEST_F(BrokerTest, ASquattedSharedPipeFolderGivesWayToOneUnderTheHome) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the broker as a user whose folder root squats";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv (util-linux)";
    const std::string squatted = "/tmp/quillstroke-65534";
    struct stat existing {};
    // Unlike stat, lstat also finds a symbolic link whose target is missing.
    if (::lstat(squatted.c_str(), &existing) == 0) GTEST_SKIP() << squatted << " exists already; not touching it";
    ASSERT_EQ(::mkdir(squatted.c_str(), 0700), 0);  // root's, not nobody's
    // Removes the folder on every way out, including the early return of a failed ASSERT. It is
    // declared before the broker, so it is destroyed after it.
    struct Unsquat {
        std::string path;
        ~Unsquat() { ::rmdir(path.c_str()); }
    } unsquat{squatted};

    const std::string home = Under("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    // User 65534 needs search permission on the test's root folder to reach its home and the trace
    // file; 0711 gives that without letting it list the folder.
    ASSERT_EQ(::chmod(root_.Path().c_str(), 0711), 0);
    const std::string trace = Under("trace.log");
    // That user cannot create files in this folder, so the trace file is made here first and then
    // handed over.
    std::ofstream(trace) << "";
    ASSERT_EQ(::chown(trace.c_str(), 65534, 65534), 0);
    // setpriv replaces itself with the broker, so the exit status read below is the broker's own.
    qs_test::ChildProcess broker = qs_test::ChildProcess::Spawn(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", qs_test::BrokerBinaryPath(),
         "--ipc=abc", "--proc=" + std::to_string(parent_.Pid())},
        {"QUILLSTROKE_PIPE_DIR=", "XDG_RUNTIME_DIR=", "HOME=" + home, "QUILLSTROKE_TRACE=" + trace});
    const std::string socket = home + "/.cache/quillstroke/pipes/abc";
    // The wait also ends when the broker dies, so a failed start is reported without waiting for
    // the timeout.
    EXPECT_TRUE(qs_test::WaitUntil([&] { return qs_test::PathExists(socket) || !broker.IsRunning(); }));
    EXPECT_TRUE(qs_test::PathExists(socket));
    parent_.End();
    EXPECT_EQ(broker.WaitExit(kPromptly), 0);
    std::ifstream in(trace);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("pipe: " + squatted + " belongs to user 0, so the pipe directory is " + home +
                        "/.cache/quillstroke/pipes instead"),
              std::string::npos)
        << text;
}

}  // namespace
