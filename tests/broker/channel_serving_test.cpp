// The broker serving a connection through its receive loop: what a client
// sees (replies, the connection closing) and how the loop ended, as the
// server thread traces it, and that the broker then waits for its parent.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ipc/result_codes.h"
#include "ipc/wire_format.h"
#include "tests/broker/broker_fixture.h"
#include "tests/support/ipc_test_client.h"
#include "tests/support/wire_bytes.h"

namespace {

using ipc::Value;
using qs_test::EncodeMessage;
using qs_test::IpcReply;
using qs_test::WireBytes;

// TracedLoopResult finds the trace line by this prefix and reads the number after it, so it must
// match the broker's wording exactly.
constexpr const char* kLoopEnded = "server thread: receive loop ended: ";

// The one message in these cases that the loop accepts and reads on after: id 1 with a single
// Int32E of 0. Another value, type or number of arguments under the same id ends the loop.
WireBytes Control() { return EncodeMessage(1, {Value(ipc::Int32E{0})}); }

// Inverts the last byte, so the trailer is wrong while the length and everything before it stay as
// they were.
WireBytes WithBadTrailer(WireBytes message) {
    message.back() ^= 0xFF;
    return message;
}

struct ServingCase {
    const char* name;
    std::vector<WireBytes> writes;  // each written in one piece, in order
    bool bytewise;                  // each write goes one byte at a time instead
    bool close_after;               // the client then stops sending
    int loop_result;
};

class BrokerServingTest : public BrokerTest, public ::testing::WithParamInterface<ServingCase> {
protected:
    // The result that the server thread traced for its receive loop.
    std::optional<int> TracedLoopResult() {
        std::optional<int> result;
        // The broker writes the trace from another process, so each try opens the file anew and
        // reads it from the start. If the line does not appear in time, the result stays empty and
        // the comparison in the test fails.
        qs_test::WaitUntil([&] {
            std::ifstream trace(trace_path_);
            for (std::string line; std::getline(trace, line);) {
                if (line.rfind(kLoopEnded, 0) == 0) {
                    result = std::stoi(line.substr(std::string(kLoopEnded).size()));
                    return true;
                }
            }
            return false;
        });
        return result;
    }

    // Under needs the temporary folder of BrokerTest, which exists by now because base classes are
    // constructed first.
    std::string trace_path_ = Under("trace.log");
};

TEST_P(BrokerServingTest, LoopEndsAsExpectedAndTheBrokerWaitsForItsParent) {
    const ServingCase& c = GetParam();
    qs_test::ChildProcess broker = StartServing("chan", {"QUILLSTROKE_TRACE=" + trace_path_});
    qs_test::IpcTestClient client(qs_test::ConnectToBroker(pipe_dir_, "chan"));
    ASSERT_TRUE(client.IsConnected());

    for (const WireBytes& bytes : c.writes) {
        ASSERT_TRUE(c.bytewise ? client.SendBytewise(bytes) : client.SendRaw(bytes));
    }
    // Must come before the read below: in the cases that set it the loop is still waiting for
    // bytes, and only the end of the stream makes it stop. Replies can still be read afterwards.
    if (c.close_after) client.ShutdownSending();

    EXPECT_EQ(client.ReadReply().status, IpcReply::Status::kClosed)
        << "the broker closes the connection without sending anything";
    EXPECT_EQ(TracedLoopResult(), c.loop_result);

    // Checked before the fake parent ends, so that the exit with 0 below can be put down to the
    // parent and not to the closed connection.
    EXPECT_TRUE(broker.IsRunning()) << "the broker outlives its connection";
    parent_.End();
    EXPECT_EQ(broker.WaitExit(qs_test::kPromptly), 0);
}

// A well-formed message that the loop does not handle. Other cases send it with a wrong trailer or
// without its last four bytes.
const WireBytes kId4 = EncodeMessage(4, {Value(std::int32_t{0})});

// The cases fall into three results: kReceiveFailed when the stream ends, between messages or
// inside one; kInvalidMessage for malformed bytes; kUnhandledMessage for a well-formed message
// that is not accepted. In TwoMessagesInOneWrite the second message decides the result, which
// shows that the first was taken off at its exact length. ElevenArguments neither sends more nor
// closes, so the loop must refuse it on those four words alone.
INSTANTIATE_TEST_SUITE_P(
    Messages, BrokerServingTest,
    ::testing::Values(
        ServingCase{"ControlRequestThenClose", {Control()}, false, true, ipc::kReceiveFailed},
        ServingCase{"ControlRequestThenInvalid", {Control(), WithBadTrailer(kId4)}, false, false,
                    ipc::kInvalidMessage},
        ServingCase{"Id1WithValue5", {EncodeMessage(1, {Value(ipc::Int32E{5})})}, false, false,
                    ipc::kUnhandledMessage},
        ServingCase{"Id1WithTwoValues", {EncodeMessage(1, {Value(ipc::Int32E{0}), Value(ipc::Int32E{0})})}, false,
                    false, ipc::kUnhandledMessage},
        ServingCase{"Id1WithEmptyString", {EncodeMessage(1, {Value("")})}, false, false, ipc::kUnhandledMessage},
        ServingCase{"Id1WithEmptyBlob", {EncodeMessage(1, {Value(ipc::ByteBuffer{0, kId4.data()})})}, false, false,
                    ipc::kUnhandledMessage},
        ServingCase{"Id4", {kId4}, false, false, ipc::kUnhandledMessage},
        ServingCase{"TwoMessagesInOneWrite", {qs_test::JoinBytes({Control(), kId4})}, false, false, ipc::kUnhandledMessage},
        ServingCase{"ControlRequestOneByteAtATime", {Control()}, true, true, ipc::kReceiveFailed},
        ServingCase{"Id4OneByteAtATime", {kId4}, true, false, ipc::kUnhandledMessage},
        ServingCase{"WrongTrailer", {WithBadTrailer(kId4)}, false, false, ipc::kInvalidMessage},
        ServingCase{"ElevenArguments", {qs_test::WireWords({ipc::kHeaderMagic, 4, 11, 30})}, false, false,
                    ipc::kInvalidMessage},
        ServingCase{"CloseInsideAMessage", {WireBytes(kId4.begin(), kId4.end() - 4)}, false, true,
                    ipc::kReceiveFailed}),
    [](const ::testing::TestParamInfo<ServingCase>& info) { return std::string(info.param.name); });

}  // namespace
