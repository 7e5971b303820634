#pragma once
// The broker's real service registry behind a channel over a socket pair,
// with a protocol client on the other end; helpers to serve one request
// through the receive loop and to read the reply and the thumbprint buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ipc/message_ids.h"
#include "ipc/result_codes.h"
#include "services/cert_signing.h"
#include "services/service_manager.h"
#include "tests/support/ipc_test_client.h"
#include "tests/support/socket_channel.h"

namespace qs_test {

// Replaces the process-wide thumbprint buffer as the SignData service does:
// all 50 bytes cleared, then at most 49 characters.
inline void SetSelectedThumbprint(const std::string& text) {
    std::memset(SelectedThumbprint, 0, sizeof SelectedThumbprint);
    std::memcpy(SelectedThumbprint, text.data(), std::min(text.size(), sizeof SelectedThumbprint - 1));
}

// All 50 bytes of the buffer.
inline std::string SelectedThumbprintBytes() { return std::string(SelectedThumbprint, sizeof SelectedThumbprint); }

// The bytes of a reply's one value, which must be a Blob.
inline std::string BlobText(const qs_test::IpcReply& reply) {
    if (reply.values.size() != 1 || reply.values[0].GetType() != ipc::ValueType::Blob) return "<not one Blob>";
    return std::string(std::string_view(reply.values[0].Str()));
}

inline std::vector<std::uint8_t> BlobBytes(const qs_test::IpcReply& reply) {
    const std::string text = BlobText(reply);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Sends a request with one argument through a real broker's client and reads
// its reply, which must be a message with the id after the request's.
inline qs_test::IpcReply RoundTrip(qs_test::IpcTestClient& client, int msg_id, ipc::Value arg) {
    std::vector<ipc::Value> args;
    args.push_back(std::move(arg));
    EXPECT_TRUE(client.Send(msg_id, std::move(args)));
    qs_test::IpcReply reply = client.ReadReplyOrEmpty();
    EXPECT_EQ(reply.status, qs_test::IpcReply::Status::kMessage);
    EXPECT_EQ(reply.msg_id, msg_id + 1);
    return reply;
}

class ServiceChannelTest : public qs_test::SocketChannelTest {
protected:
    void SetUp() override {
        SocketChannelTest::SetUp();
        SetSelectedThumbprint("");
    }
    void TearDown() override { SetSelectedThumbprint(""); }

    // Sends the request, then a message that no service takes, so that the
    // receive loop serves the request and ends; returns what the client
    // reads next (a message without values included).
    qs_test::IpcReply Serve(int msg_id, std::vector<ipc::Value> args) {
        const qs_test::WireBytes end = qs_test::EncodeMessage(4, {ipc::Value(std::int32_t{0})});
        EXPECT_TRUE(client_->SendRaw(qs_test::JoinBytes({qs_test::EncodeMessage(msg_id, std::move(args)), end})));
        EXPECT_EQ(channel_.Run(&top_dispatch_), ipc::kUnhandledMessage);
        return client_->ReadReplyOrEmpty();
    }

    QuillstrokePIBrokerSignDataSvc& SignDataSvc() {
        return static_cast<QuillstrokePIBrokerSignDataSvc&>(*registry_.GetService(ipc::kSignDataRequest));
    }

    SampleServiceManager registry_{&transport_};
    qs_test::ScopedServiceManager installed_{&registry_};
    BadMessageRecv top_dispatch_;
};

}  // namespace qs_test
