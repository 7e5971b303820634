#pragma once
// The real broker, ready to sign, under conditions a plug-in should never
// create: a peer that vanishes, stalls, or stops reading. What must hold in
// every case is that the broker's receive loop ends (the server thread
// traces how) and that the broker still exits 0 once its parent ends.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/env_override.h"
#include "tests/support/signing_broker.h"

namespace qs_test {

class ReliabilityTest : public ::testing::Test {
protected:
    // One certificate for the whole suite: making RSA keys is slow.
    static void SetUpTestSuite() { setup_ = std::make_unique<qs_test::SigningSetup>(); }
    static void TearDownTestSuite() { setup_.reset(); }

    // Starts the broker with tracing to trace_path_ and its standard error
    // in stderr_path_; `env` adds or replaces variables.
    void StartBroker(const std::vector<std::string>& env = {});

    qs_test::IpcTestClient& Client() { return broker_->Client(); }
    pid_t BrokerPid() const { return broker_->Pid(); }

    // Sends SignData and checks that it reported the setup's certificate, so
    // that SignCert requests afterwards make real signatures.
    void SelectCertificate();

    // Waits for the server thread's trace of how its receive loop ended.
    std::optional<int> TracedLoopResult() const;

    // Closes our end of the connection at once, whatever is in flight.
    void Vanish() { Client().Pipe().Close(); }

    // The broker outlived its connection, and exits 0 when its parent ends.
    void ExpectBrokerWaitsThenExitsCleanly();

    static std::unique_ptr<qs_test::SigningSetup> setup_;
    // A path in this test's own folder.
    std::string LogPath(const std::string& name) const { return (logs_.Path() / name).string(); }

    qs_test::TempFolder logs_;
    std::string trace_path_ = LogPath("trace.log");
    std::string stderr_path_ = LogPath("stderr.log");
    std::optional<qs_test::SigningBroker> broker_;
};

// The broker's resident memory in KiB, failing the test when it cannot be read.
long BrokerRssKiB(pid_t pid);

}  // namespace qs_test
