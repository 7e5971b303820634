#include "platform/process_wait.h"

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

TEST(ProcessWait, OpenFailsForIdsThatNameNoProcess) {
    for (const std::int32_t id : {0, -1, -2147483647 - 1, 2147483647}) {
        EXPECT_FALSE(platform::ProcessHandle::Open(id).IsValid()) << id;
    }
    EXPECT_EQ(platform::ProcessHandle().Wait(), platform::WaitResult::kFailed);
}

TEST(ProcessWait, WaitIsSignalledWhenTheProcessEnds) {
    qs_test::FakeParent process;
    platform::ProcessHandle handle = platform::ProcessHandle::Open(process.Pid());
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.Wait(std::chrono::milliseconds(50)), platform::WaitResult::kTimedOut);
    process.End();
    EXPECT_EQ(handle.Wait(), platform::WaitResult::kSignalled);
}

}  // namespace
