// Messages at and beyond the size limit. A message of the largest legal size
// that stalls costs the broker only the bytes that have arrived, and the
// broker goes on waiting for the rest; one announced beyond the limit ends
// the receive loop at once.
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/message_ids.h"
#include "ipc/result_codes.h"
#include "ipc/wire_format.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/broker_launch.h"

namespace qs_test {
namespace {


// The largest blob that one message can carry: 32 MiB less eight words.
constexpr std::size_t kLargestBlob = 33'554'400;
constexpr std::size_t kSentBeforeStall = std::size_t{1} << 20;
// What a stalled message may cost beyond the bytes that arrived: far below
// the 32 MiB that the header announced.
constexpr long kAllowanceKiB = 8 * 1024;

const std::string& LargestContent() {
    static const std::string content = [] {
        std::string bytes(kLargestBlob, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
        return bytes;
    }();
    return content;
}

WireBytes LargestRequest() {
    const std::string& content = LargestContent();
    std::vector<ipc::Value> args;
    args.push_back(qs_test::BlobArgument(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    return qs_test::EncodeMessage(ipc::kSignCertRequest, std::move(args));
}

// Bytes that we wrote and the broker has not read yet.
int UnreadByBroker(int descriptor) {
    int unread = -1;
    return ::ioctl(descriptor, SIOCOUTQ, &unread) == 0 ? unread : -1;
}

enum class AfterStall { kSendTheRest, kVanish };

class StalledMessageTest : public ReliabilityTest, public ::testing::WithParamInterface<AfterStall> {};

TEST_P(StalledMessageTest, BrokerHoldsOnlyWhatArrivedAndKeepsWaiting) {
    StartBroker();
    SelectCertificate();
    const WireBytes request = LargestRequest();
    ASSERT_EQ(request.size(), std::size_t{ipc::kMaxTotalWords} * ipc::kWordBytes) << "exactly at the limit";

    const long before = BrokerRssKiB(BrokerPid());
    ASSERT_TRUE(Client().Pipe().WriteAll(request.data(), kSentBeforeStall));
    ASSERT_TRUE(qs_test::WaitUntil([&] { return UnreadByBroker(Client().Pipe().Descriptor()) == 0; }))
        << "the broker reads what was sent";
    const long growth = BrokerRssKiB(BrokerPid()) - before;
    EXPECT_LT(growth, static_cast<long>(kSentBeforeStall / 1024) + kAllowanceKiB)
        << "the broker's memory grew by " << growth << " KiB for a message that announced 32 MiB";

    if (GetParam() == AfterStall::kVanish) {
        Vanish();
        EXPECT_EQ(TracedLoopResult(), ipc::kReceiveFailed);
    } else {
        ASSERT_TRUE(Client().Pipe().WriteAll(request.data() + kSentBeforeStall,
                                             static_cast<std::uint32_t>(request.size() - kSentBeforeStall)));
        const IpcReply reply = Client().ReadReply();
        ASSERT_EQ(reply.msg_id, ipc::kSignCertReply);
        const std::optional<std::string> signature = qs_test::ReplyBlob(reply);
        ASSERT_TRUE(signature.has_value()) << "the largest message was signed";
        std::string output;
        EXPECT_TRUE(qs_test::VerifyWithOpenSsl(std::vector<std::uint8_t>(signature->begin(), signature->end()),
                                                    LargestContent(), setup_->CertificatePath(), output))
            << output;
        Client().ShutdownSending();
        EXPECT_EQ(TracedLoopResult(), ipc::kReceiveFailed);
    }
    ExpectBrokerWaitsThenExitsCleanly();
}

INSTANTIATE_TEST_SUITE_P(Stall, StalledMessageTest, ::testing::Values(AfterStall::kSendTheRest, AfterStall::kVanish),
                         [](const ::testing::TestParamInfo<AfterStall>& info) {
                             return info.param == AfterStall::kSendTheRest ? "ThenTheRestArrives" : "ThenThePeerVanishes";
                         });

TEST_F(ReliabilityTest, AnnouncementBeyondTheLimitEndsTheLoopAsInvalid) {
    StartBroker();
    WireBytes header;
    for (std::uint32_t word : {ipc::kHeaderMagic, std::uint32_t{ipc::kSignCertRequest}, 1u, ipc::kMaxTotalWords + 1,
                               ipc::kNarrowFlag | 24u, ipc::kTypeTableEnd}) {
        for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    ASSERT_TRUE(Client().SendRaw(header));
    EXPECT_EQ(Client().ReadReply().status, IpcReply::Status::kClosed) << "the broker closes the connection";
    EXPECT_EQ(TracedLoopResult(), ipc::kInvalidMessage);
    ExpectBrokerWaitsThenExitsCleanly();
}

}  // namespace
}  // namespace qs_test
