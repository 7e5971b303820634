/*
 * Exercises PipeHandle on real Unix sockets in a temporary pipe directory. A server end goes from
 * CreateServer, where it listens and owns a socket file and a lock file, through Accept, where the
 * socket file goes, to Close, where the lock file goes and the name is free again. Connect is the
 * other side: it retries until its timeout, and refuses a directory open to others or a server run
 * by another user. ConnectedPair skips names and files altogether. One test forks a listener that
 * changes user, which needs root.
 */
#include "os/local_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "os/owned_files.h"
#include "tests/support/broker_launch.h"
#include "tests/support/env_override.h"

namespace {

using os::PipeHandle;
using qs_test::PathExists;

// The directory is named here but not created. CreateServer makes it when needed; a test that puts
// a file there first has to create it itself, with mode 0700.
class LocalPipeTest : public ::testing::Test {
protected:
    std::string SocketPath(const std::string& name) const { return dir_ + "/" + name; }

    // The order of these three matters: dir_ is built from root_, and env_ from dir_.
    qs_test::TempFolder root_;
    std::string dir_ = (root_.Path() / "pipes").string();
    qs_test::EnvOverride env_{"QUILLSTROKE_PIPE_DIR", dir_};
};

// Returns the permission bits with the file type masked off, so a socket of mode 0600 gives 0600.
// A missing path gives 0, which none of the expected modes equals. lstat reports on a link itself,
// not on its target.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(LocalPipeTest, OnlyOneServerEndOfANameLivesAtATime) {
    base::Result<PipeHandle> first = PipeHandle::CreateServer("abc");
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_TRUE(first->IsListening());

    const base::Result<PipeHandle> second = PipeHandle::CreateServer("abc");
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().text.find("in use"), std::string::npos) << second.error().text;

    // Close gives the name back even though the handle object lives on, so the third creation
    // succeeds.
    first->Close();
    const base::Result<PipeHandle> third = PipeHandle::CreateServer("abc");
    EXPECT_TRUE(third) << third.error().text;
}

TEST_F(LocalPipeTest, SocketFileGoesAtAcceptAndLockFileAtClose) {
    PipeHandle server = PipeHandle::CreateServer("abc").value();
    EXPECT_EQ(ModeOf(SocketPath("abc")), 0600u);
    EXPECT_EQ(ModeOf(SocketPath("abc.lock")), 0600u);

    // Connecting before Accept works in one thread because the kernel holds the connection in the
    // listening socket's queue.
    PipeHandle client = PipeHandle::Connect("abc", false).value();
    ASSERT_TRUE(server.Accept());
    EXPECT_FALSE(server.IsListening());
    EXPECT_FALSE(PathExists(SocketPath("abc")));
    EXPECT_TRUE(PathExists(SocketPath("abc.lock"))) << "the name stays taken while the connection lives";

    ASSERT_TRUE(client.WriteAll("hi", 2));
    char bytes[8];
    // Goes in as the room in the buffer and comes back as the number of bytes read, here 2. It
    // must be set again before each read.
    std::uint32_t length = sizeof bytes;
    ASSERT_TRUE(server.ReadSome(bytes, length));
    EXPECT_EQ(std::string(bytes, length), "hi");

    server.Close();
    EXPECT_FALSE(PathExists(SocketPath("abc.lock")));
    length = sizeof bytes;
    EXPECT_FALSE(client.ReadSome(bytes, length)) << "end of stream is a broken pipe";
    // The room passed in was 8, so the 0 shows that a failed read also writes the length back.
    EXPECT_EQ(length, 0u);
}

TEST_F(LocalPipeTest, NonSocketFileInTheWayFailsCreationAndIsKept) {
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    std::ofstream(SocketPath("abc")) << "precious";
    const base::Result<PipeHandle> server = PipeHandle::CreateServer("abc");
    ASSERT_FALSE(server);
    EXPECT_NE(server.error().text.find("not a socket"), std::string::npos) << server.error().text;
    std::stringstream kept;
    kept << std::ifstream(SocketPath("abc")).rdbuf();
    EXPECT_EQ(kept.str(), "precious");
    // A creation that fails must not leave its lock file behind.
    EXPECT_FALSE(PathExists(SocketPath("abc.lock")));
}

TEST_F(LocalPipeTest, OnlyOurOwnFilesAreEverRemoved) {
    PipeHandle server = PipeHandle::CreateServer("abc").value();
    // Someone replaces our socket file with a file of their own.
    ASSERT_EQ(::unlink(SocketPath("abc").c_str()), 0);
    std::ofstream(SocketPath("abc")) << "theirs";
    // The file now at that path has the right name but is not the one this server made, so Close
    // has to tell them apart by more than the path. The lock file was not replaced and still goes.
    server.Close();
    EXPECT_TRUE(PathExists(SocketPath("abc")));
    EXPECT_FALSE(PathExists(SocketPath("abc.lock")));
}

TEST_F(LocalPipeTest, RemovingAllOwnedFilesClearsALiveServerEnd) {
    const PipeHandle server = PipeHandle::CreateServer("abc").value();
    os::RemoveAllOwnedFiles();
    // The socket file and the lock file are both gone although the server end has been neither
    // accepted nor closed.
    EXPECT_EQ(qs_test::DirectoryEntries(dir_), std::vector<std::string>{});
}

TEST_F(LocalPipeTest, ConnectGivesUpWhenNothingServes) {
    const auto start = std::chrono::steady_clock::now();
    const base::Result<PipeHandle> client = PipeHandle::Connect("nobody", false, std::chrono::milliseconds(100));
    ASSERT_FALSE(client);
    // Checks just the lower bound, that Connect really kept trying for the whole time; an upper
    // bound could fail on a busy machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_NE(client.error().text.find(SocketPath("nobody")), std::string::npos) << client.error().text;
}

TEST_F(LocalPipeTest, ConnectRefusesAPipeDirectoryOpenToOthers) {
    const PipeHandle server = PipeHandle::CreateServer("abc").value();
    // The mode is loosened after the server exists, so the refusal tested is the client's. A live
    // server is listening, and without the check on the directory this Connect would succeed.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const base::Result<PipeHandle> client = PipeHandle::Connect("abc", false, std::chrono::seconds(30));
    ASSERT_FALSE(client);
    EXPECT_NE(client.error().text.find("chmod 700"), std::string::npos) << client.error().text;
}

// Listens at `path` as user nobody and reports, as its exit status, what the
// one connection it accepts sent before it closed: 0 nothing, 1 some bytes,
// 2 no connection came, 3 it could not listen. Writes one byte to `ready`
// once it listens. The socket is made and bound by the caller's user, and
// listened on after the change of user: the user that serves a pipe is the
// one that listened.
pid_t ListenAsNobody(const std::string& path, int ready) {
    // The child never returns to the caller: each way out is _exit, which skips the exit handlers
    // and buffered output it inherited from the test program.
    const pid_t child = ::fork();
    if (child != 0) return child;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The order is needed. The bind comes first because user 65534 may not create files in a 0700
    // directory of root. The group changes before the user, since without root the process could
    // no longer change it. The byte to `ready` comes last, so the parent does not connect before
    // the socket listens.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0 || ::listen(fd, 1) != 0 ||
        ::write(ready, "+", 1) != 1) {
        ::_exit(3);
    }
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 20'000) != 1) ::_exit(2);
    const int peer = ::accept(fd, nullptr, nullptr);
    if (peer < 0) ::_exit(2);
    pollfd reading{peer, POLLIN, 0};
    char buffer[256];
    std::size_t received = 0;
    // Reads until the peer closes or 20 seconds pass without data, so the child ends even if the
    // parent hangs.
    while (::poll(&reading, 1, 20'000) == 1) {
        const ssize_t got = ::read(peer, buffer, sizeof buffer);
        if (got <= 0) break;
        received += static_cast<std::size_t>(got);
    }
    ::_exit(received == 0 ? 0 : 1);
}

// The client end sends nothing to a pipe that another user serves, even in
// a pipe directory of its own.
TEST_F(LocalPipeTest, ConnectRefusesAServerEndOfAnotherUserBeforeSendingAnything) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to listen as another user";
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t listener = ListenAsNobody(SocketPath("abc"), ready[1]);
    ASSERT_GT(listener, 0);
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own copy of the write end, so a listener that exits early gives
    // end of file here. With that copy open, this read would wait forever.
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);

    base::Result<PipeHandle> client = PipeHandle::Connect("abc", false, std::chrono::seconds(5));
    // Expectations rather than assertions from here to waitpid: an early return would leave the
    // child behind unreaped.
    EXPECT_FALSE(client);
    const std::string error = client ? std::string() : client.error().text;
    EXPECT_NE(error.find("the pipe " + SocketPath("abc") + " is served by user 65534, not by you"),
              std::string::npos)
        << error;
    // A client that took the connection sends its request.
    if (client) {
        client->WriteAll("document", 8);
        client->Close();
    }

    int status = 0;
    ASSERT_EQ(::waitpid(listener, &status, 0), listener);
    ASSERT_TRUE(listening) << "the listener could not start";
    ASSERT_TRUE(WIFEXITED(status));
    // Status 0, a connection without data, and status 2, no connection at all, both pass. Status 3
    // does not get this far, since the ready byte would be missing.
    EXPECT_NE(WEXITSTATUS(status), 1) << "the other user's listener received bytes";
}

TEST_F(LocalPipeTest, ConnectedPairCarriesBytesBothWays) {
    auto [left, right] = PipeHandle::ConnectedPair();
    ASSERT_TRUE(left.IsValid() && right.IsValid());
    // Both writes come before either read. Two bytes fit in the socket buffers, so one thread can
    // do this without blocking.
    ASSERT_TRUE(left.WriteAll("ab", 2));
    ASSERT_TRUE(right.WriteAll("cd", 2));
    char bytes[2];
    std::uint32_t length = 2;
    ASSERT_TRUE(right.ReadSome(bytes, length));
    EXPECT_EQ(std::string(bytes, length), "ab");
    length = 2;
    ASSERT_TRUE(left.ReadSome(bytes, length));
    EXPECT_EQ(std::string(bytes, length), "cd");
}

}  // namespace
