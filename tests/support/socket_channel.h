#pragma once
// A channel over one end of a connected socket pair, with a protocol client
// on the other end, and a handler that records what the receive loop hands it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ipc/channel.h"
#include "ipc/msg_handler.h"
#include "ipc/pipe_transport.h"
#include "os/local_pipe.h"
#include "tests/support/ipc_test_client.h"

namespace qs_test {

// Installs `registry` as g_serviceManager for the lifetime of the object.
class ScopedServiceManager {
public:
    explicit ScopedServiceManager(SandboxPIServiceManager* registry) : previous_(g_serviceManager) {
        g_serviceManager = registry;
    }
    ~ScopedServiceManager() { g_serviceManager = previous_; }
    ScopedServiceManager(const ScopedServiceManager&) = delete;
    ScopedServiceManager& operator=(const ScopedServiceManager&) = delete;

private:
    SandboxPIServiceManager* previous_;
};

// Records every message it is given (copies of the values) and answers with
// the results in `results`, one per message, then 0. `on_message`, when set,
// runs inside OnMsg (for example to send a reply through the channel).
class RecordingHandler : public MessageHandler {
public:
    struct Call {
        int msg_id;
        std::vector<ipc::Value> args;
    };

    int OnMsg(int msg_id, ::Channel* channel, ipc::Value** args, int count) override {
        Call call{msg_id, {}};
        for (int i = 0; i < count; ++i) call.args.push_back(*args[i]);
        calls.push_back(call);
        if (on_message) on_message(channel, args, count);
        const std::size_t index = calls.size() - 1;
        return index < results.size() ? results[index] : 0;
    }

    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const Call& call : calls) ids.push_back(call.msg_id);
        return ids;
    }

    std::vector<Call> calls;
    std::vector<int> results;
    std::function<void(::Channel*, ipc::Value**, int)> on_message;
};

class SocketChannelTest : public ::testing::Test {
protected:
    SocketChannelTest() {
        auto [server, client] = os::PipeHandle::ConnectedPair();
        transport_.Attach(std::move(server));
        client_ = std::make_unique<qs_test::IpcTestClient>(std::move(client));
    }

    void SetUp() override {
        ASSERT_TRUE(transport_.IsOpen());
        ASSERT_TRUE(client_->IsConnected());
    }

    // Writes the bytes, ends the client's sending direction, and runs the
    // receive loop until it ends.
    int RunOver(const qs_test::WireBytes& bytes, MsgHandlerBase<::Channel>& top) {
        EXPECT_TRUE(client_->SendRaw(bytes));
        client_->ShutdownSending();
        return channel_.Run(&top);
    }

    // Closes the channel's end and reads what the channel sent before that.
    // kClosed means: nothing (more).
    qs_test::IpcReply CloseAndReadReply() {
        transport_.Close();
        return client_->ReadReply();
    }

    PipeTransport transport_;
    ::Channel channel_{&transport_};
    std::unique_ptr<qs_test::IpcTestClient> client_;
};

inline ipc::Value BlobOf(const std::string& bytes) {
    return ipc::Value(
        ipc::ByteBuffer{static_cast<std::uint32_t>(bytes.size()), reinterpret_cast<const std::uint8_t*>(bytes.data())});
}

}  // namespace qs_test
