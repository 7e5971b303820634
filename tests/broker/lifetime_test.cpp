// The broker lives until its parent ends, whatever its server thread is
// doing, then exits with 0 and leaves no pipe files behind.
#include <string>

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
    platform::PipeHandle client = qs_test::ConnectToBroker(pipe_dir_, "abc");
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
    platform::PipeHandle client = qs_test::ConnectToBroker(pipe_dir_, "abc");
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

}  // namespace
