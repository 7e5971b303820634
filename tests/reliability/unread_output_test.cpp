// Output that nobody reads never holds the broker: with its standard error a
// pipe that nobody reads (notices and trace lines fill it), with its trace
// going to a FIFO nobody reads, or with the reader of its standard error gone,
// the broker goes on serving and exits as soon as its parent ends.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "ipc/message_ids.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/broker_launch.h"

namespace qs_test {
namespace {

enum class Output {
    kStderrNeverRead,     // standard error a FIFO whose reader never reads, tracing to it too
    kTraceFifoNeverRead,  // the trace file a FIFO whose reader never reads
    kStderrReaderGone,    // standard error a FIFO whose reader has closed it
};

// More notice lines than a pipe holds: each SignCert against a store that
// cannot be opened shows one notice (no graphical session: on standard
// error) and traces its steps.
constexpr int kRequests = 2500;

class UnreadOutputTest : public ReliabilityTest, public ::testing::WithParamInterface<Output> {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        // Open, so that writers can open it, and never read.
        reader_ = base::UniqueFd(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(reader_.Valid());
    }

    // Sends SignCert requests and reads each reply; false as soon as one
    // does not come (the broker is stuck).
    bool BrokerKeepsAnswering(int requests) {
        static const std::uint8_t kContent[] = {'u', 'n', 'r', 'e', 'a', 'd'};
        for (int i = 0; i < requests; ++i) {
            std::vector<ipc::Value> args;
            args.push_back(BlobArgument(kContent, sizeof kContent));
            if (!Client().Send(ipc::kSignCertRequest, std::move(args))) return false;
            if (Client().ReadReply(std::chrono::seconds(5)).msg_id != ipc::kSignCertReply) return false;
        }
        return true;
    }

    std::string fifo_ = LogPath("output.fifo");
    base::UniqueFd reader_;
};

TEST_P(UnreadOutputTest, BrokerServesOnAndExitsPromptlyWhenItsParentEnds) {
    const std::vector<std::string> no_store{"QUILLSTROKE_STORE=" + LogPath("no-store")};
    switch (GetParam()) {
        case Output::kStderrNeverRead:
            broker_.emplace(*setup_, "unread", std::vector<std::string>{no_store[0], "QUILLSTROKE_TRACE=stderr"},
                            fifo_);
            break;
        case Output::kTraceFifoNeverRead:
            broker_.emplace(*setup_, "unread", std::vector<std::string>{no_store[0], "QUILLSTROKE_TRACE=" + fifo_},
                            stderr_path_);
            break;
        case Output::kStderrReaderGone:
            broker_.emplace(*setup_, "unread", no_store, fifo_);
            reader_.Close();
            break;
    }
    EXPECT_TRUE(BrokerKeepsAnswering(GetParam() == Output::kStderrReaderGone ? 10 : kRequests))
        << "the broker stopped answering";

    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ(broker_->EndParent(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(5))
        << "the broker took long to follow its parent";
    EXPECT_EQ(DirectoryEntries(setup_->PipeDir()), std::vector<std::string>{}) << "pipe files were left behind";
    if (GetParam() == Output::kTraceFifoNeverRead) {
        std::ifstream errors(stderr_path_);
        std::stringstream text;
        text << errors.rdbuf();
        EXPECT_NE(text.str().find("is not a regular file of yours"), std::string::npos) << text.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Output, UnreadOutputTest,
                         ::testing::Values(Output::kStderrNeverRead, Output::kTraceFifoNeverRead,
                                           Output::kStderrReaderGone),
                         [](const ::testing::TestParamInfo<Output>& info) {
                             switch (info.param) {
                                 case Output::kStderrNeverRead: return "StderrNeverRead";
                                 case Output::kTraceFifoNeverRead: return "TraceFifoNeverRead";
                                 default: return "StderrReaderGone";
                             }
                         });

}  // namespace
}  // namespace qs_test
