/*
 * Checks that no handle opens for an id that names no process, and that a wait times out while the
 * process runs.
 */
#include "os/process_wait.h"

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

TEST(ProcessWait, OpenFailsForIdsThatNameNoProcess) {
    // The smallest 32-bit value is written as a subtraction because the literal 2147483648 does
    // not fit an int.
    for (const std::int32_t id : {0, -1, -2147483647 - 1, 2147483647}) {
        EXPECT_FALSE(os::ProcessHandle::Open(id).IsValid()) << id;
    }
    EXPECT_EQ(os::ProcessHandle().Wait(), os::WaitResult::kFailed);
}

TEST(ProcessWait, WaitIsSignalledWhenTheProcessEnds) {
    qs_test::FakeParent process;
    os::ProcessHandle handle = os::ProcessHandle::Open(process.Pid());
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.Wait(std::chrono::milliseconds(50)), os::WaitResult::kTimedOut);
    process.End();
    EXPECT_EQ(handle.Wait(), os::WaitResult::kSignalled);
}

}  // namespace
