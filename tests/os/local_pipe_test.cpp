#include "os/local_pipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "os/owned_files.h"
#include "tests/support/broker_launch.h"
#include "tests/support/env_override.h"

namespace {

using os::PipeHandle;
using qs_test::PathExists;

class LocalPipeTest : public ::testing::Test {
protected:
    std::string SocketPath(const std::string& name) const { return dir_ + "/" + name; }

    qs_test::TempFolder root_;
    std::string dir_ = (root_.Path() / "pipes").string();
    qs_test::EnvOverride env_{"QUILLSTROKE_PIPE_DIR", dir_};
};

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(LocalPipeTest, OnlyOneServerEndOfANameLivesAtATime) {
    std::string error;
    PipeHandle first = PipeHandle::CreateServer("abc", &error);
    ASSERT_TRUE(first.IsValid()) << error;
    EXPECT_TRUE(first.IsListening());

    PipeHandle second = PipeHandle::CreateServer("abc", &error);
    EXPECT_FALSE(second.IsValid());
    EXPECT_NE(error.find("in use"), std::string::npos) << error;

    first.Close();
    EXPECT_TRUE(PipeHandle::CreateServer("abc", &error).IsValid()) << error;
}

TEST_F(LocalPipeTest, SocketFileGoesAtAcceptAndLockFileAtClose) {
    PipeHandle server = PipeHandle::CreateServer("abc");
    ASSERT_TRUE(server.IsValid());
    EXPECT_EQ(ModeOf(SocketPath("abc")), 0600u);
    EXPECT_EQ(ModeOf(SocketPath("abc.lock")), 0600u);

    PipeHandle client = PipeHandle::Connect("abc", false);
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(server.Accept());
    EXPECT_FALSE(server.IsListening());
    EXPECT_FALSE(PathExists(SocketPath("abc")));
    EXPECT_TRUE(PathExists(SocketPath("abc.lock"))) << "the name stays taken while the connection lives";

    ASSERT_TRUE(client.WriteAll("hi", 2));
    char bytes[8];
    std::uint32_t length = sizeof bytes;
    ASSERT_TRUE(server.ReadSome(bytes, length));
    EXPECT_EQ(std::string(bytes, length), "hi");

    server.Close();
    EXPECT_FALSE(PathExists(SocketPath("abc.lock")));
    length = sizeof bytes;
    EXPECT_FALSE(client.ReadSome(bytes, length)) << "end of stream is a broken pipe";
    EXPECT_EQ(length, 0u);
}

TEST_F(LocalPipeTest, NonSocketFileInTheWayFailsCreationAndIsKept) {
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
    std::ofstream(SocketPath("abc")) << "precious";
    std::string error;
    EXPECT_FALSE(PipeHandle::CreateServer("abc", &error).IsValid());
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    std::stringstream kept;
    kept << std::ifstream(SocketPath("abc")).rdbuf();
    EXPECT_EQ(kept.str(), "precious");
    EXPECT_FALSE(PathExists(SocketPath("abc.lock")));
}

TEST_F(LocalPipeTest, OnlyOurOwnFilesAreEverRemoved) {
    PipeHandle server = PipeHandle::CreateServer("abc");
    ASSERT_TRUE(server.IsValid());
    // Someone replaces our socket file with a file of their own.
    ASSERT_EQ(::unlink(SocketPath("abc").c_str()), 0);
    std::ofstream(SocketPath("abc")) << "theirs";
    server.Close();
    EXPECT_TRUE(PathExists(SocketPath("abc")));
    EXPECT_FALSE(PathExists(SocketPath("abc.lock")));
}

TEST_F(LocalPipeTest, RemovingAllOwnedFilesClearsALiveServerEnd) {
    PipeHandle server = PipeHandle::CreateServer("abc");
    ASSERT_TRUE(server.IsValid());
    os::RemoveAllOwnedFiles();
    EXPECT_EQ(qs_test::DirectoryEntries(dir_), std::vector<std::string>{});
}

TEST_F(LocalPipeTest, ConnectGivesUpWhenNothingServes) {
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PipeHandle::Connect("nobody", false, std::chrono::milliseconds(100), &error).IsValid());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_NE(error.find(SocketPath("nobody")), std::string::npos) << error;
}

TEST_F(LocalPipeTest, ConnectRefusesAPipeDirectoryOpenToOthers) {
    PipeHandle server = PipeHandle::CreateServer("abc");
    ASSERT_TRUE(server.IsValid());
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    std::string error;
    EXPECT_FALSE(PipeHandle::Connect("abc", false, std::chrono::seconds(30), &error).IsValid());
    EXPECT_NE(error.find("chmod 700"), std::string::npos) << error;
}

TEST_F(LocalPipeTest, ConnectedPairCarriesBytesBothWays) {
    auto [left, right] = PipeHandle::ConnectedPair();
    ASSERT_TRUE(left.IsValid() && right.IsValid());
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
