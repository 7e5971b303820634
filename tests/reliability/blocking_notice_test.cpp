// A notice that blocks the server thread (a dialog nobody closes) while the
// peer goes away: the broker still exits 0 when its parent ends, and once
// the dialog is dismissed its reply fails and the receive loop ends.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ipc/message_ids.h"
#include "ipc/result_codes.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/broker_launch.h"

namespace qs_test {
namespace {

// Stands in for zenity: tells the test that the dialog shows, then waits
// until it is dismissed (TERM) or the process that showed it is gone, so it
// never outlives a test.
constexpr const char* kFakeDialog =
    "#!/bin/sh\n"
    "trap 'exit 0' TERM\n"
    "echo $$ > \"$QS_FAKE_DIALOG_PID.part\" && mv \"$QS_FAKE_DIALOG_PID.part\" \"$QS_FAKE_DIALOG_PID\"\n"
    "while kill -0 \"$PPID\" 2>/dev/null; do sleep 0.1; done\n";

enum class NoticeEnd { kParentEndsWhileItShows, kDismissedAfterThePeerLeft };

class BlockingNoticeTest : public ReliabilityTest, public ::testing::WithParamInterface<NoticeEnd> {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(bin_dir_.c_str(), 0700), 0);
        const std::string zenity = bin_dir_ + "/zenity";
        std::ofstream(zenity) << kFakeDialog;
        ASSERT_EQ(::chmod(zenity.c_str(), 0700), 0);
    }

    // The fake dialog's process id once it shows, else 0.
    pid_t DialogPid() const {
        std::ifstream in(dialog_pid_path_);
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

    std::string bin_dir_ = LogPath("bin");
    std::string dialog_pid_path_ = LogPath("dialog.pid");
};

TEST_P(BlockingNoticeTest, PeerLeavesWhileTheServerThreadShowsANotice) {
    const char* path = std::getenv("PATH");
    StartBroker({"DISPLAY=:0", "PATH=" + bin_dir_ + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                 "QS_FAKE_DIALOG_PID=" + dialog_pid_path_,
                 // A store that cannot be opened: SignCert tells the user so.
                 "QUILLSTROKE_STORE=" + LogPath("no-store")});
    std::vector<ipc::Value> args;
    args.push_back(qs_test::BlobArgument(reinterpret_cast<const std::uint8_t*>("content"), 7));
    ASSERT_TRUE(Client().Send(ipc::kSignCertRequest, std::move(args)));
    ASSERT_TRUE(qs_test::WaitUntil([&] { return DialogPid() > 0; })) << "the notice shows";
    Vanish();

    if (GetParam() == NoticeEnd::kParentEndsWhileItShows) {
        EXPECT_EQ(broker_->EndParent(), 0) << "the broker exits although its server thread is blocked";
    } else {
        ASSERT_EQ(::kill(DialogPid(), SIGTERM), 0);
        EXPECT_EQ(TracedLoopResult(), ipc::kWriteFailed) << "the reply after the notice had no one to go to";
        ExpectBrokerWaitsThenExitsCleanly();
    }
}

INSTANTIATE_TEST_SUITE_P(Notice, BlockingNoticeTest,
                         ::testing::Values(NoticeEnd::kParentEndsWhileItShows, NoticeEnd::kDismissedAfterThePeerLeft),
                         [](const ::testing::TestParamInfo<NoticeEnd>& info) {
                             return info.param == NoticeEnd::kParentEndsWhileItShows ? "ParentEndsWhileItShows"
                                                                                     : "DismissedAfterThePeerLeft";
                         });

}  // namespace
}  // namespace qs_test
