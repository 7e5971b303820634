// The private X displays of the desktop tests: each suite's is its own, even
// when several start at once on one machine.

#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

namespace {

TEST(VirtualDisplay, DisplaysStartedAtOnceEachHaveTheirOwnServer) {
    constexpr int kCount = 3;
    std::unique_ptr<qs_test::VirtualDisplay> displays[kCount];
    std::string reasons[kCount];
    {
        std::jthread starters[kCount];
        for (int i = 0; i < kCount; ++i) {
            starters[i] = std::jthread([&, i] { displays[i] = qs_test::VirtualDisplay::Start(reasons[i]); });
        }
    }
    for (int i = 0; i < kCount; ++i) {
        if (!displays[i]) GTEST_SKIP() << reasons[i];
    }
    for (int i = 0; i < kCount; ++i) {
        const std::string number = displays[i]->Name().substr(1);
        EXPECT_EQ(::access(("/tmp/.X11-unix/X" + number).c_str(), F_OK), 0) << displays[i]->Name();
        for (int j = 0; j < i; ++j) EXPECT_NE(displays[i]->Name(), displays[j]->Name());
    }
    // Each display lives on without the others.
    displays[0].reset();
    displays[1].reset();
    EXPECT_EQ(::access(("/tmp/.X11-unix/X" + displays[2]->Name().substr(1)).c_str(), F_OK), 0);
}

}  // namespace
