/*
 * Shared steps of the reliability tests: start a broker that writes a trace, have it select a
 * certificate, and observe it from outside. The trace file links the steps, since StartBroker
 * names it in the environment and TracedLoopResult later reads from it how the receive loop ended.
 */
#include "tests/reliability/reliability_fixture.h"

#include <fstream>

#include <quillstroke/sign_data_fields.h>

#include "ipc/message_ids.h"
#include "tests/support/broker_launch.h"
#include "tests/support/proc_status.h"

namespace qs_test {

std::unique_ptr<qs_test::SigningSetup> ReliabilityTest::setup_;

void ReliabilityTest::StartBroker(const std::vector<std::string>& env) {
    std::vector<std::string> environment{"QUILLSTROKE_TRACE=" + trace_path_};
    // The caller's variables follow the trace path, so a test can add its own settings.
    environment.insert(environment.end(), env.begin(), env.end());
    broker_.emplace(*setup_, "rel", environment, stderr_path_);
}

void ReliabilityTest::SelectCertificate() {
    std::vector<ipc::Value> args;
    args.push_back(qs_test::SignDataArgument());
    ASSERT_TRUE(Client().Send(ipc::kSignDataRequest, std::move(args)));
    const qs_test::IpcReply reply = Client().ReadReply();
    ASSERT_EQ(reply.msg_id, ipc::kSignDataReply);
    const std::optional<std::string> text = qs_test::ReplyBlob(reply);
    ASSERT_TRUE(text.has_value()) << "SignData failed";
    EXPECT_EQ(quillstroke::ParseSignDataFields(*text).thumbprint, setup_->Thumbprint());
}

// Rereads the trace from its start on each try, as the broker may still be writing. A line ending
// in "ended: 5" gives 5; without such a line the result stays empty.
std::optional<int> ReliabilityTest::TracedLoopResult() const {
    static const std::string kLoopEnded = "server thread: receive loop ended: ";
    std::optional<int> result;
    qs_test::WaitUntil([&] {
        std::ifstream trace(trace_path_);
        for (std::string line; std::getline(trace, line);) {
            // rfind with position 0 can match only at the start of the line.
            if (line.rfind(kLoopEnded, 0) == 0) {
                result = std::stoi(line.substr(kLoopEnded.size()));
                return true;
            }
        }
        return false;
    });
    return result;
}

void ReliabilityTest::ExpectBrokerWaitsThenExitsCleanly() {
    EXPECT_TRUE(broker_->Process().IsRunning()) << "the broker outlives its connection";
    EXPECT_EQ(broker_->EndParent(), 0);
}

long BrokerRssKiB(pid_t pid) {
    const std::optional<long> rss = qs_test::ProcStatusKiB(pid, "VmRSS");
    EXPECT_TRUE(rss.has_value()) << "cannot read VmRSS of process " << pid;
    return rss.value_or(0);
}

}  // namespace qs_test
