// A peer that stops reading its replies and then vanishes while the broker
// is blocked writing to it: the write fails, the receive loop ends, and the
// broker waits for its parent as after any other end of the connection.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ipc/message_ids.h"
#include "ipc/result_codes.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/broker_launch.h"

namespace qs_test {
namespace {


WireBytes SignCertRequest() {
    static const std::uint8_t kContent[16] = {'s', 't', 'o', 'p', 'p', 'e', 'd', ' ', 'r', 'e', 'a', 'd', 'e', 'r'};
    std::vector<ipc::Value> args;
    args.push_back(qs_test::BlobArgument(kContent, sizeof kContent));
    return qs_test::EncodeMessage(ipc::kSignCertRequest, std::move(args));
}

int ReceivedNotRead(int descriptor) {
    int queued = -1;
    return ::ioctl(descriptor, SIOCINQ, &queued) == 0 ? queued : -1;
}

TEST_F(ReliabilityTest, PeerVanishingWhileTheBrokerWritesEndsTheLoopInTheWrite) {
    StartBroker();
    SelectCertificate();
    const int descriptor = Client().Pipe().Descriptor();

    // One reply read, to learn its size.
    ASSERT_TRUE(Client().SendRaw(SignCertRequest()));
    const qs_test::IpcReply first = Client().ReadReply();
    const std::optional<std::string> signature = qs_test::ReplyBlob(first);
    ASSERT_TRUE(signature.has_value());
    const int reply_bytes = static_cast<int>(signature->size()) + 9 * 4;

    // Twice as many replies as the broker's socket can hold unread (its send
    // buffer is the system default, as ours is), so the broker is certain
    // to be writing, or blocked in a write, when we go. The requests
    // themselves are small enough to go out in one write.
    int send_buffer = 0;
    socklen_t length = sizeof send_buffer;
    ASSERT_EQ(::getsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &send_buffer, &length), 0);
    const int requests = std::max(64, 2 * send_buffer / reply_bytes + 1);
    const WireBytes one = SignCertRequest();
    WireBytes all;
    for (int i = 0; i < requests; ++i) all.insert(all.end(), one.begin(), one.end());
    ASSERT_LT(all.size(), static_cast<std::size_t>(send_buffer) / 2);
    ASSERT_TRUE(Client().SendRaw(all));

    ASSERT_TRUE(qs_test::WaitUntil([&] { return ReceivedNotRead(descriptor) >= 8 * reply_bytes; }))
        << "the broker writes its replies";
    Vanish();
    EXPECT_EQ(TracedLoopResult(), ipc::kWriteFailed);
    ExpectBrokerWaitsThenExitsCleanly();
}

}  // namespace
}  // namespace qs_test
