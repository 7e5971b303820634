#pragma once
// A fixture for tests of the broker program: a private pipe directory, a
// fake parent, and helpers to start brokers on it and reach them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/broker_launch.h"
#include "tests/support/child_process.h"
#include "tests/support/env_override.h"

class BrokerTest : public ::testing::Test {
protected:
    // Starts a broker with these arguments; "{PID}" in any of them becomes
    // the fake parent's process id.
    qs_test::ChildProcess Start(std::vector<std::string> args, const std::vector<std::string>& env = {});

    // Starts a broker serving `name` for the fake parent and waits until its
    // socket exists.
    qs_test::ChildProcess StartServing(const std::string& name, const std::vector<std::string>& env = {});

    std::string SocketPath(const std::string& name) const { return pipe_dir_ + "/" + name; }
    std::string LockPath(const std::string& name) const { return SocketPath(name) + ".lock"; }

    // A path in this test's own temporary folder.
    std::string Under(const std::string& name) const { return (root_.Path() / name).string(); }

    qs_test::TempFolder root_;
    std::string pipe_dir_ = Under("pipes");
    qs_test::FakeParent parent_;
};
