// The broker lives until its parent ends, whatever its server thread is
// doing, then exits with 0 and leaves no pipe files behind; told to end by a
// signal, it leaves none either.
#include <signal.h>

#include <string>

#include "os/process_wait.h"
#include "tests/broker/broker_fixture.h"

namespace {

using qs_test::kPromptly;
using qs_test::PathExists;
using qs_test::WaitUntil;

TEST_F(BrokerTest, ParentEndsWhileWaitingForTheClient) {
    qs_test::ChildProcess broker = StartServing("abc");
    parent_.End();
    EXPECT_EQ(broker.WaitExit(kPromptly), 0);
    EXPECT_EQ(qs_test::DirectoryEntries(pipe_dir_), std::vector<std::string>{});
}

TEST_F(BrokerTest, ParentEndsWhileServing) {
    qs_test::ChildProcess broker = StartServing("abc");
    os::PipeHandle client = qs_test::ConnectToBroker(pipe_dir_, "abc");
    ASSERT_TRUE(client.IsValid());
    // Once the connection is accepted the name is no longer offered.
    ASSERT_TRUE(WaitUntil([&] { return !PathExists(SocketPath("abc")); }));
    const char hello[] = "hello";
    ASSERT_TRUE(client.WriteAll(hello, sizeof hello));

    parent_.End();
    EXPECT_EQ(broker.WaitExit(kPromptly), 0);
    char byte = 0;
    std::uint32_t length = 1;
    EXPECT_FALSE(client.ReadSome(&byte, length)) << "the connection outlived the broker";
    EXPECT_EQ(qs_test::DirectoryEntries(pipe_dir_), std::vector<std::string>{});
}

TEST_F(BrokerTest, ParentEndsAfterTheClientLeft) {
    qs_test::ChildProcess broker = StartServing("abc");
    os::PipeHandle client = qs_test::ConnectToBroker(pipe_dir_, "abc");
    ASSERT_TRUE(client.IsValid());
    client.Close();
    // The server thread closes its pipe when the client has gone, which
    // frees the name; the broker itself waits on for its parent.
    ASSERT_TRUE(WaitUntil([&] { return !PathExists(LockPath("abc")); }));
    EXPECT_TRUE(broker.IsRunning());
    EXPECT_FALSE(qs_test::ConnectToBroker(pipe_dir_, "abc", std::chrono::milliseconds(100)).IsValid())
        << "the broker serves only one connection";

    parent_.End();
    EXPECT_EQ(broker.WaitExit(kPromptly), 0);
}

// A parent that has already ended (a zombie: its id is still valid) makes the
// main thread return from its wait at once, racing the server thread that it
// has just started. Under the sanitizers this shows that the thread never
// reads freed memory, and the exit still leaves no pipe files behind.
TEST_F(BrokerTest, ParentThatHasAlreadyEndedMakesTheBrokerExitAtOnceAndCleanly) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        qs_test::ChildProcess ended = qs_test::ChildProcess::Spawn({"true"});
        ASSERT_EQ(os::ProcessHandle::Open(ended.Pid()).Wait(kPromptly), os::WaitResult::kSignalled);
        qs_test::ChildProcess broker = Start({"--ipc=abc", "--proc=" + std::to_string(ended.Pid())});
        EXPECT_EQ(broker.WaitExit(kPromptly), 0);
        EXPECT_EQ(qs_test::DirectoryEntries(pipe_dir_), std::vector<std::string>{});
    }
}

// SIGTERM, SIGHUP and SIGINT end the broker by that signal, whether it waits
// for its plug-in (socket and lock file present) or serves it (lock file
// only), and its files go with it.
TEST_F(BrokerTest, TerminationSignalsEndTheBrokerAndRemoveItsPipeFiles) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        for (const bool serving : {false, true}) {
            SCOPED_TRACE(std::string(sigabbrev_np(signal)) + (serving ? " while serving" : " while waiting"));
            qs_test::ChildProcess broker = StartServing("abc");
            os::PipeHandle client;
            if (serving) {
                client = qs_test::ConnectToBroker(pipe_dir_, "abc");
                ASSERT_TRUE(client.IsValid());
                ASSERT_TRUE(WaitUntil([&] { return !PathExists(SocketPath("abc")); }));
            }
            ASSERT_TRUE(PathExists(LockPath("abc")));
            broker.Kill(signal);
            EXPECT_EQ(broker.WaitExit(kPromptly), 128 + signal);
            EXPECT_EQ(qs_test::DirectoryEntries(pipe_dir_), std::vector<std::string>{});
        }
    }
}

}  // namespace
