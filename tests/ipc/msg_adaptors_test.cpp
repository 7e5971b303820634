// Handler resolution through the registry, and a service reached through
// its adaptor: argument-list checks, blob unpacking, replies.
#include "ipc/msg_adaptors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/trace.h"
#include "ipc/message_ids.h"
#include "ipc/svc_base.h"
#include "tests/support/recorders.h"
#include "tests/support/socket_channel.h"

namespace {

using ipc::ByteBuffer;
using ipc::Value;
using ipc::ValueType;
using qs_test::BlobOf;
using qs_test::ScopedServiceManager;
using qs_test::SocketChannelTest;
using qs_test::EncodeMessage;
using qs_test::JoinBytes;
using Status = qs_test::IpcReply::Status;

// A wrong argument count and a wrong argument type both leave this same line, so the trace alone
// does not tell them apart.
const std::string kArgErrorTrace = "!! svc:OnMsgArgCountError";

// Takes message 2 with one blob, records what it was given and echoes the
// bytes back as message 3.
class EchoSvc : public SandboxPISvcBase, public ipc::MsgIn<ipc::kSignCertRequest, EchoSvc, Channel> {
public:
    // Size and null are kept apart from the bytes because a null blob and an empty one both give
    // an empty string.
    struct Seen {
        std::uint32_t size;
        bool null;
        std::string bytes;
    };

    // The qualified call runs the MsgIn version directly, which checks id and argument list and
    // then calls the two-parameter OnMsg below. An unqualified call would pick this override again
    // and recurse without end.
    int OnMsg(int msg_id, Channel* channel, Value** args, int count) override {
        return ipc::MsgIn<ipc::kSignCertRequest, EchoSvc, Channel>::OnMsg(msg_id, channel, args, count);
    }

    // The result of SendMsg is returned as the handler's own result, so a failed reply reaches the
    // message loop.
    int OnMsg(Channel* channel, const ByteBuffer& blob) {
        seen.push_back({blob.size, blob.data == nullptr,
                        blob.data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(blob.data), blob.size)});
        Value reply(blob);
        return SendMsg(ipc::kSignCertReply, channel, reply);
    }

    std::vector<Seen> seen;
};

class OneServiceRegistry : public SandboxPIServiceManager {
public:
    // Returns the address of the one member object, so what the service records stays readable
    // through the registry after the loop has ended.
    MsgHandlerBase<Channel>* GetService(int msg_id) override {
        return msg_id == ipc::kSignCertRequest ? &svc : nullptr;
    }
    EchoSvc svc;
};

class ServiceTest : public SocketChannelTest {
protected:
    // Must stay declared before installed_: members are destroyed in reverse order, so the
    // registry outlives its installation as the service manager.
    OneServiceRegistry registry_;
    ScopedServiceManager installed_{&registry_};
    qs_test::ScopedTraceRecorder trace_;
    BadMessageRecv top_dispatch_;
};

TEST_F(ServiceTest, ResolutionGoesThroughTheRegistry) {
    EXPECT_EQ(FindService(ipc::kSignCertRequest), &registry_.svc);
    EXPECT_EQ(top_dispatch_.ResolveHandler(ipc::kSignCertRequest), &registry_.svc);
    EXPECT_EQ(top_dispatch_.ResolveHandler(ipc::kSignCertRequest), &registry_.svc) << "the same object every time";
    EXPECT_EQ(FindService(4), nullptr);
    // With no service registered for the id, the top handler resolves to itself and will receive
    // the message.
    EXPECT_EQ(top_dispatch_.ResolveHandler(4), &top_dispatch_);
    {
        // Replaces the installed registry for this block only; without a manager, lookup finds
        // nothing and resolution falls back to the top handler as it does for an unknown id.
        ScopedServiceManager none(nullptr);
        EXPECT_EQ(FindService(ipc::kSignCertRequest), nullptr);
        EXPECT_EQ(top_dispatch_.ResolveHandler(ipc::kSignCertRequest), &top_dispatch_);
    }
    EXPECT_EQ(top_dispatch_.GetControlReply(), 0);
}

TEST_F(ServiceTest, WrongArgumentListsAreTracedAndTheNextRequestIsServed) {
    // One list has the wrong count and three have the wrong type, hence four trace lines. The
    // valid request comes last, so it is served only if none of the errors stopped the loop.
    const qs_test::WireBytes requests = JoinBytes({
        EncodeMessage(ipc::kSignCertRequest, {BlobOf("a"), BlobOf("b")}),
        EncodeMessage(ipc::kSignCertRequest, {Value("text")}),
        EncodeMessage(ipc::kSignCertRequest, {Value(u"wide")}),
        EncodeMessage(ipc::kSignCertRequest, {Value(std::int32_t{24})}),
        EncodeMessage(ipc::kSignCertRequest, {BlobOf("served")}),
    });
    // The loop ends because there is nothing left to receive, not because a handler asked for it.
    EXPECT_EQ(RunOver(requests, top_dispatch_), ipc::kReceiveFailed);
    EXPECT_EQ(trace_.Lines(), std::vector<std::string>(4, kArgErrorTrace));
    ASSERT_EQ(registry_.svc.seen.size(), 1u);
    EXPECT_EQ(registry_.svc.seen[0].bytes, "served");

    qs_test::IpcReply reply = client_->ReadReply();
    ASSERT_EQ(reply.status, Status::kMessage) << "only the good request is answered";
    EXPECT_EQ(reply.msg_id, ipc::kSignCertReply);
    ASSERT_EQ(reply.values.size(), 1u);
    EXPECT_EQ(reply.values[0].Str(), "served");
    // Nothing but the closed connection follows the single reply, so the four refused requests
    // were not answered.
    EXPECT_EQ(CloseAndReadReply().status, Status::kClosed);
}

TEST_F(ServiceTest, NullBlobAndEmptyBlobReachTheServiceDistinctly) {
    // The first blob claims 5 bytes but has no data pointer; it arrives as size 0 with a null
    // pointer, so the claimed size is dropped on the way.
    const qs_test::WireBytes requests = JoinBytes({
        EncodeMessage(ipc::kSignCertRequest, {Value(ByteBuffer{5, nullptr})}),
        EncodeMessage(ipc::kSignCertRequest, {BlobOf("")}),
    });
    EXPECT_EQ(RunOver(requests, top_dispatch_), ipc::kReceiveFailed);
    ASSERT_EQ(registry_.svc.seen.size(), 2u);
    EXPECT_EQ(registry_.svc.seen[0].size, 0u);
    EXPECT_TRUE(registry_.svc.seen[0].null);
    EXPECT_EQ(registry_.svc.seen[1].size, 0u);
    EXPECT_FALSE(registry_.svc.seen[1].null);
    EXPECT_TRUE(trace_.Lines().empty());

    // Echoed back as they came: a NullBlob, then an empty Blob.
    qs_test::IpcReply first = client_->ReadReply();
    qs_test::IpcReply second = client_->ReadReply();
    ASSERT_EQ(first.status, Status::kMessage);
    ASSERT_EQ(second.status, Status::kMessage);
    EXPECT_EQ(first.values.at(0).GetType(), ValueType::NullBlob);
    EXPECT_EQ(second.values.at(0).GetType(), ValueType::Blob);
}

TEST_F(ServiceTest, UnregisteredIdEndsTheLoopAtTheTopHandler) {
    // The unknown id 4 comes first and goes to the top handler, whose kUnhandledMessage result
    // stops the loop. The second request is valid but is not reached, which is why the service has
    // seen nothing.
    EXPECT_EQ(RunOver(JoinBytes({EncodeMessage(4, {BlobOf("x")}), EncodeMessage(ipc::kSignCertRequest, {BlobOf("y")})}),
                      top_dispatch_),
              ipc::kUnhandledMessage);
    EXPECT_TRUE(registry_.svc.seen.empty());
    EXPECT_EQ(CloseAndReadReply().status, Status::kClosed);
}

TEST_F(ServiceTest, ServiceGivenAForeignIdRefusesIt) {
    Value blob = BlobOf("x");
    Value* args[] = {&blob};
    // Calls the service directly, past the registry, with a well-formed blob, so the id is the
    // only reason for refusal. It is reported through the return value, with no trace line and no
    // reply.
    EXPECT_EQ(registry_.svc.OnMsg(ipc::kSignDataRequest, &channel_, args, 1), ipc::kWrongMessageId);
    EXPECT_TRUE(registry_.svc.seen.empty());
    EXPECT_TRUE(trace_.Lines().empty());
    EXPECT_EQ(CloseAndReadReply().status, Status::kClosed);
}

TEST_F(ServiceTest, ReplyThatCannotBeSentEndsTheLoop) {
    // The request has to be sent before the client end closes: the loop can then still read it and
    // call the service, and the echo is the step that fails. The result is therefore kWriteFailed
    // and not kReceiveFailed.
    ASSERT_TRUE(client_->SendRaw(EncodeMessage(ipc::kSignCertRequest, {BlobOf("x")})));
    client_->Pipe().Close();
    EXPECT_EQ(channel_.Run(&top_dispatch_), ipc::kWriteFailed);
}

// A service whose argument-list errors ask the loop to stop.
class StrictSvc : public MessageHandler, public ipc::MsgIn<0, StrictSvc, Channel> {
public:
    int OnMsg(int msg_id, Channel* channel, Value** args, int count) override {
        return ipc::MsgIn<0, StrictSvc, Channel>::OnMsg(msg_id, channel, args, count);
    }
    int OnMsg(Channel*, const ByteBuffer&) {
        // Throws a plain int, the same C++ type as the code passed to OnMsgArgTypeError, so a
        // mix-up of the two would show.
        if (throws) throw 7;
        return 0;
    }
    // Returning true makes OnMsg give 1 instead of carrying on; the recorded number shows what was
    // passed in.
    bool OnMsgArgCountError(int count) override {
        errors.push_back(count);
        return true;
    }
    bool OnMsgArgTypeError(int type_code) override {
        errors.push_back(type_code);
        return true;
    }
    std::vector<int> errors;
    bool throws = false;
};

TEST(MsgInTest, ErrorOperationsDecideTheResult) {
    StrictSvc svc;
    Value text("t");
    Value* one[] = {&text};
    // The null channel and argument array are fine here because the count of 0 is rejected before
    // the service's own OnMsg is called.
    EXPECT_EQ(svc.OnMsg(0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(svc.OnMsg(0, nullptr, one, 1), 1);
    // The count error receives the actual count, 0, but the type error receives the expected type:
    // Blob is recorded although a string was passed.
    EXPECT_EQ(svc.errors, (std::vector<int>{0, static_cast<int>(ValueType::Blob)}));
}

TEST(MsgInTest, AnIntThrownByTheServiceIsNotAnArgumentTypeError) {
    StrictSvc svc;
    svc.throws = true;
    Value blob = BlobOf("x");
    Value* one[] = {&blob};
    // The argument list is valid, so the exception comes from the service body. It must pass
    // through MsgIn to the caller without being taken for an argument error.
    EXPECT_THROW(svc.OnMsg(0, nullptr, one, 1), int);
    EXPECT_TRUE(svc.errors.empty());
}

TEST(MessageHandlerTest, ArgumentErrorsAreIgnoredSilently) {
    qs_test::ScopedTraceRecorder trace;
    BadMessageRecv handler;
    // False is the default answer of a handler that does not override these operations, and unlike
    // in the echo service nothing is traced.
    EXPECT_FALSE(handler.OnMsgArgCountError(2));
    EXPECT_FALSE(handler.OnMsgArgTypeError(24));
    EXPECT_EQ(handler.OnMsg(0, nullptr, nullptr, 0), ipc::kUnhandledMessage);
    EXPECT_TRUE(trace.Lines().empty());
}

TEST(MsgOutTest, SendingMovesTheBlobOutButKeepsItsType) {
    auto [server, client] = os::PipeHandle::ConnectedPair();
    PipeTransport transport;
    transport.Attach(std::move(server));
    Channel channel(&transport);
    class Sender : public ipc::MsgOut<Channel> {} sender;
    Value blob = BlobOf("payload");
    EXPECT_EQ(sender.SendMsg(ipc::kSignCertReply, &channel, blob), ipc::kOk);
    EXPECT_EQ(blob.GetType(), ValueType::Blob);
    // The payload was moved into the message, so the caller's value is an empty blob after sending
    // and cannot be sent again with the same content.
    EXPECT_EQ(blob.GetByteBuffer().size, 0u);
    // Sending without values succeeds on this side; the refusal comes from the decoder when the
    // peer reads the second message below.
    EXPECT_EQ(sender.SendMsg(ipc::kSignDataReply, &channel), ipc::kOk);

    qs_test::IpcTestClient peer(std::move(client));
    qs_test::IpcReply reply = peer.ReadReply();
    ASSERT_EQ(reply.status, Status::kMessage);
    EXPECT_EQ(reply.values.at(0).Str(), "payload");
    EXPECT_EQ(peer.ReadReply().status, Status::kInvalid) << "a message without values is refused by our decoder";
}

}  // namespace
