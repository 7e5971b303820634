// Only the broker's own user may connect to its pipe.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/broker/broker_fixture.h"

namespace {

using qs_test::kPromptly;

bool HaveSetpriv() { return ::access("/usr/bin/setpriv", X_OK) == 0; }

TEST_F(BrokerTest, ConnectionFromAnotherUserIsRefusedAndTheRightfulClientServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run a client as another user";
    if (!HaveSetpriv()) GTEST_SKIP() << "needs setpriv (util-linux) to run a client as another user";

    const std::string trace = Under("trace.log");
    qs_test::ChildProcess broker = StartServing("abc", {"QUILLSTROKE_TRACE=" + trace});

    // User nobody keeps only the right to pass file permissions, so it can
    // reach the root-private socket: what refuses it is the broker's check of
    // the peer's credentials.
    qs_test::ChildProcess intruder = qs_test::ChildProcess::Spawn(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=+dac_override",
         "--ambient-caps=+dac_override", qs_test::PipeClientBinaryPath(), SocketPath("abc"), "--send", "intrusion",
         "--expect-close", "30"});
    EXPECT_EQ(intruder.WaitExit(std::chrono::seconds(60)), 0) << "the broker kept a foreign connection open";

    // The broker went on waiting: its plug-in connects and is served.
    EXPECT_TRUE(qs_test::PathExists(SocketPath("abc")));
    os::PipeHandle client = qs_test::ConnectToBroker(pipe_dir_, "abc");
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(qs_test::WaitUntil([&] { return !qs_test::PathExists(SocketPath("abc")); }));
    const char hello[] = "hello";
    EXPECT_TRUE(client.WriteAll(hello, sizeof hello));
    client.Close();
    ASSERT_TRUE(qs_test::WaitUntil([&] { return !qs_test::PathExists(LockPath("abc")); }));

    parent_.End();
    EXPECT_EQ(broker.WaitExit(kPromptly), 0);
    std::ifstream file(trace);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("refused a connection from user 65534"), std::string::npos) << text.str();
}

}  // namespace
