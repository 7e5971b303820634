/*
 * Starts brokers on the fixture's pipe directory with the fake parent's process id filled in.
 */
#include "tests/broker/broker_fixture.h"

qs_test::ChildProcess BrokerTest::Start(std::vector<std::string> args, const std::vector<std::string>& env) {
    const std::string pid = std::to_string(parent_.Pid());
    for (std::string& arg : args) {
        for (std::size_t at = arg.find("{PID}"); at != std::string::npos; at = arg.find("{PID}")) {
            arg.replace(at, 5, pid);
        }
    }
    return qs_test::StartBroker(pipe_dir_, args, env);
}

qs_test::ChildProcess BrokerTest::StartServing(const std::string& name, const std::vector<std::string>& env) {
    qs_test::ChildProcess broker = Start({"--ipc=" + name, "--proc={PID}"}, env);
    const std::string socket = SocketPath(name);
    // The wait also stops when the broker ends, so a failed start is noticed without waiting out
    // the time limit; the next check then tells that case from success.
    EXPECT_TRUE(qs_test::WaitUntil([&] { return qs_test::PathExists(socket) || !broker.IsRunning(); }));
    EXPECT_TRUE(qs_test::PathExists(socket)) << "the broker did not create " << socket;
    return broker;
}
