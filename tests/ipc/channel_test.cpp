// The channel over a real socket pair: the receive loop's dispatch, its
// control request, its result codes, and the send operation.
#include "ipc/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ipc/message_ids.h"
#include "ipc/result_codes.h"
#include "tests/support/socket_channel.h"
#include "tests/support/wire_bytes.h"

namespace {

using ipc::Value;
using ipc::ValueType;
using qs_test::BlobOf;
using qs_test::HexBytes;
using qs_test::RecordingHandler;
using qs_test::SocketChannelTest;
using qs_test::WireWords;
using qs_test::EncodeMessage;
using qs_test::JoinBytes;
using qs_test::IpcReply;
using Status = qs_test::IpcReply::Status;

// Message 1 with a single Int32E of 0, taken from the fixed example and not from the encoder.
const qs_test::WireBytes kControl = HexBytes(qs_test::kControlExample.dump);

// A message whose only value equals its id. That value is 0 only for id 0, so no Ping can be taken
// for the control request.
qs_test::WireBytes Ping(int id) { return EncodeMessage(id, {Value(std::int32_t{id})}); }

TEST_F(SocketChannelTest, ControlRequestIsConsumedWithoutHandlerOrReply) {
    RecordingHandler top;
    // kReceiveFailed is the normal end here: the loop goes on after both messages and stops when
    // the input runs out.
    EXPECT_EQ(RunOver(JoinBytes({kControl, Ping(7)}), top), ipc::kReceiveFailed);
    EXPECT_EQ(top.Ids(), std::vector<int>{7}) << "the message after the control request is read and dispatched";
    EXPECT_EQ(channel_.last_msg_id(), 7);
    EXPECT_EQ(CloseAndReadReply().status, Status::kClosed) << "a control request gets no reply";
}

// Only id 1 with exactly one value whose scalar is 0 is the control request;
// the type is not looked at, and strings and blobs never hold the scalar 0.
struct ControlCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::int32_t id;
    std::vector<Value> values;
    bool control;
};

class ControlRequestTest : public SocketChannelTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlRequestTest, OnlyTheControlRequestIsConsumed) {
    const ControlCase& c = GetParam();
    BadMessageRecv top;
    const int result = RunOver(EncodeMessage(c.id, c.values), top);
    // The result shows which way the message went: a consumed request lets the loop read on to the
    // end of the input, while one handed to the handler ends the loop at once with
    // kUnhandledMessage.
    EXPECT_EQ(result, c.control ? ipc::kReceiveFailed : ipc::kUnhandledMessage);
    EXPECT_EQ(CloseAndReadReply().status, Status::kClosed) << "nothing is sent either way";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ControlRequestTest,
    ::testing::Values(ControlCase{"Int32E0", 1, {Value(ipc::Int32E{0})}, true},
                      ControlCase{"Int32A0", 1, {Value(std::int32_t{0})}, true},
                      ControlCase{"Int8Zero", 1, {Value(std::uint8_t{0})}, true},
                      ControlCase{"Int32E5", 1, {Value(ipc::Int32E{5})}, false},
                      ControlCase{"TwoValues", 1, {Value(ipc::Int32E{0}), Value(ipc::Int32E{0})}, false},
                      ControlCase{"EmptyString", 1, {Value("")}, false},
                      ControlCase{"EmptyBlob", 1, {BlobOf("")}, false},
                      ControlCase{"ZeroBytesBlob", 1, {BlobOf(std::string(4, '\0'))}, false},
                      ControlCase{"EmptyWString", 1, {Value(u"")}, false},
                      ControlCase{"NullBlob", 1, {Value(ipc::ByteBuffer{0, nullptr})}, false},
                      ControlCase{"OtherId", 4, {Value(ipc::Int32E{0})}, false}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

TEST_F(SocketChannelTest, TwoMessagesInOneWriteAreHandledInOrder) {
    RecordingHandler top;
    EXPECT_EQ(RunOver(JoinBytes({Ping(5), EncodeMessage(6, {Value("abc"), BlobOf(std::string("a\0b", 3))})}), top),
              ipc::kReceiveFailed);
    ASSERT_EQ(top.Ids(), (std::vector<int>{5, 6}));
    ASSERT_EQ(top.calls[1].args.size(), 2u);
    EXPECT_EQ(top.calls[1].args[0].Str(), "abc");
    // Compared with its length, since a comparison as a C string would stop at the zero byte and
    // accept "a" alone.
    EXPECT_EQ(std::string_view(top.calls[1].args[1].Str()), std::string_view("a\0b", 3));
}

TEST_F(SocketChannelTest, MessageArrivingOneByteAtATimeIsHandledOnceComplete) {
    const qs_test::WireBytes message = EncodeMessage(9, {BlobOf("piecemeal"), Value(u"hi")});
    bool sent = false;
    // The client writes from its own thread while Run reads on this one. The handler's result 3
    // ends the loop, so the test does not depend on the client closing its end. The join comes
    // before sent is read, because the writer sets it.
    std::thread writer([&] { sent = client_->SendBytewise(message); });
    RecordingHandler top;
    top.results = {3};
    EXPECT_EQ(channel_.Run(&top), 3);
    writer.join();
    EXPECT_TRUE(sent) << "the loop stopped reading before the message was complete";
    ASSERT_EQ(top.Ids(), std::vector<int>{9});
    ASSERT_EQ(top.calls[0].args.size(), 2u);
    EXPECT_EQ(top.calls[0].args[0].Str(), "piecemeal");
    EXPECT_EQ(top.calls[0].args[1].WStr(), u"hi");
}

TEST_F(SocketChannelTest, WrongTrailerEndsTheLoopWithoutDispatch) {
    qs_test::WireBytes bad = Ping(6);
    // Only the last byte of the trailer changes. The header before it is sound, so the loop has
    // already noted id 6 when it refuses the message, and Ping(7) is never dispatched.
    bad.back() ^= 0xFF;
    RecordingHandler top;
    EXPECT_EQ(RunOver(JoinBytes({Ping(5), bad, Ping(7)}), top), ipc::kInvalidMessage);
    EXPECT_EQ(top.Ids(), std::vector<int>{5});
    EXPECT_EQ(channel_.last_msg_id(), 6);
}

TEST_F(SocketChannelTest, HeaderAnnouncingElevenArgumentsEndsTheLoopAndKeepsItsId) {
    RecordingHandler top;
    // Four header words are enough: the count 11 is refused without waiting for a type word, yet
    // the id has been stored by then.
    EXPECT_EQ(RunOver(WireWords({ipc::kHeaderMagic, 12, 11, 30}), top), ipc::kInvalidMessage);
    EXPECT_TRUE(top.calls.empty());
    EXPECT_EQ(channel_.last_msg_id(), 12);
}

TEST_F(SocketChannelTest, HandlerResultDecidesWhetherTheLoopGoesOn) {
    RecordingHandler top;
    top.results = {0, 3};
    EXPECT_EQ(RunOver(JoinBytes({Ping(5), Ping(6), Ping(7)}), top), 3);
    EXPECT_EQ(top.Ids(), (std::vector<int>{5, 6})) << "nothing is read after a non-zero result";
    EXPECT_EQ(channel_.last_msg_id(), 6);
}

TEST_F(SocketChannelTest, PeerClosingBetweenMessagesEndsTheLoop) {
    RecordingHandler top;
    EXPECT_EQ(RunOver(Ping(5), top), ipc::kReceiveFailed);
    EXPECT_EQ(top.Ids(), std::vector<int>{5});
    EXPECT_EQ(channel_.last_msg_id(), 5) << "no further message was taken";
}

TEST_F(SocketChannelTest, PeerClosingInsideAMessageEndsTheLoop) {
    const qs_test::WireBytes message = Ping(5);
    RecordingHandler top;
    // Ping takes 8 words, so 29 of its 32 bytes arrive: all but part of the trailer.
    EXPECT_EQ(RunOver(qs_test::WireBytes(message.begin(), message.end() - 3), top), ipc::kReceiveFailed);
    EXPECT_TRUE(top.calls.empty());
}

TEST_F(SocketChannelTest, HandlerRepliesThroughTheChannelDuringDispatch) {
    RecordingHandler top;
    top.on_message = [](Channel* channel, Value** args, int count) {
        // The received arguments go back out as the reply. Sending moves their content out, so a
        // handler must have finished with them by then.
        EXPECT_EQ(channel->Send(ipc::kSignCertReply, args, count), ipc::kOk);
    };
    EXPECT_EQ(RunOver(EncodeMessage(2, {BlobOf("to sign")}), top), ipc::kReceiveFailed);
    IpcReply reply = client_->ReadReply();
    ASSERT_EQ(reply.status, Status::kMessage);
    EXPECT_EQ(reply.msg_id, ipc::kSignCertReply);
    ASSERT_EQ(reply.values.size(), 1u);
    EXPECT_EQ(reply.values[0].Str(), "to sign");
}

TEST_F(SocketChannelTest, SendRefusesAValueThatIsNoValueTypeAndWritesNothing) {
    Value blob = BlobOf("moved");
    // Type code 10 is NullBlob, and 11 is no value type. The blob in front of it has already been
    // encoded when the refusal comes, so a caller cannot simply send the same values again.
    Value bad = Value::WithType(11, 0);
    Value* values[] = {&blob, &bad};
    EXPECT_EQ(channel_.Send(5, values, 2), ipc::kBadValueType);
    EXPECT_EQ(blob.GetType(), ValueType::Blob);
    EXPECT_EQ(blob.GetByteBuffer().size, 0u) << "values before the refused one have had their content moved out";
    EXPECT_EQ(CloseAndReadReply().status, Status::kClosed);
}

TEST_F(SocketChannelTest, SendWithoutValuesWritesAMessageTheDecoderRefuses) {
    EXPECT_EQ(channel_.Send(7, nullptr, 0), ipc::kOk);
    qs_test::WireBytes expected = WireWords({ipc::kHeaderMagic, 7, 0, 6, ipc::kTypeTableEnd, ipc::kTrailer});
    qs_test::WireBytes got(expected.size());
    std::uint32_t length = 0;
    // length goes in as the room left and comes back as the number of bytes read, so the 24 bytes
    // are collected whole even if they arrive in parts.
    for (std::size_t at = 0; at < got.size(); at += length) {
        length = static_cast<std::uint32_t>(got.size() - at);
        ASSERT_TRUE(client_->Pipe().ReadSome(got.data() + at, length));
    }
    EXPECT_EQ(got, expected);

    // The first message was taken as raw bytes, so a second one is sent for ReadReply to decode
    // and refuse.
    EXPECT_EQ(channel_.Send(7, nullptr, 0), ipc::kOk);
    EXPECT_EQ(client_->ReadReply().status, Status::kInvalid);
}

TEST_F(SocketChannelTest, SendWritesEachMessageInOnePieceInArrayOrder) {
    Value text("abc");
    Value number(ipc::Int32E{-2});
    Value* values[] = {&text, &number};
    EXPECT_EQ(channel_.Send(0, values, 2), ipc::kOk);
    EXPECT_EQ(text.Str(), "") << "sending moves the string out";
    IpcReply reply = client_->ReadReply();
    ASSERT_EQ(reply.status, Status::kMessage);
    EXPECT_EQ(reply.msg_id, 0);
    ASSERT_EQ(reply.values.size(), 2u);
    EXPECT_EQ(reply.values[0].Str(), "abc");
    EXPECT_EQ(reply.values[1].GetType(), ValueType::Int32E);
    EXPECT_EQ(reply.values[1].GetScalar(), -2);
}

TEST_F(SocketChannelTest, ControlReplyIsMessageOneWithAnInt32E) {
    EXPECT_EQ(channel_.SendControlReply(5), ipc::kOk);
    qs_test::WireBytes expected = HexBytes(qs_test::kControlExample.dump);
    // Six words of 4 bytes come before it (magic, id, count, total, type, end marker), and a
    // word's low byte comes first.
    expected[24] = 5;  // the payload word
    transport_.Close();
    // One byte more than expected, so that a surplus byte would show in the length.
    qs_test::WireBytes got(expected.size() + 1);
    std::uint32_t length = static_cast<std::uint32_t>(got.size());
    ASSERT_TRUE(client_->Pipe().ReadSome(got.data(), length));
    got.resize(length);
    EXPECT_EQ(got, expected);
}

TEST_F(SocketChannelTest, SendToAClosedPeerFails) {
    client_->Pipe().Close();
    Value number(std::int32_t{1});
    Value* values[] = {&number};
    // Writing to a closed socket can raise SIGPIPE, which by default ends the process; the failure
    // has to come back as a code instead.
    EXPECT_EQ(channel_.Send(0, values, 1), ipc::kWriteFailed);
}

TEST_F(SocketChannelTest, SendWithAMissingArrayOrNegativeCountWritesNothing) {
    // A null array is accepted with count 0, as shown above, but not with count 1; a negative
    // count is refused as well.
    EXPECT_EQ(channel_.Send(0, nullptr, 1), ipc::kEncodeUnfinished);
    EXPECT_EQ(channel_.Send(0, nullptr, -1), ipc::kEncodeUnfinished);
    EXPECT_EQ(CloseAndReadReply().status, Status::kClosed);
}

}  // namespace
