#include "platform/trace.h"

#include <gtest/gtest.h>

namespace {

TEST(Trace, RecorderSeesLinesInOrderAndRestoresPreviousSink) {
    platform::ScopedTraceRecorder outer;
    {
        platform::ScopedTraceRecorder inner;
        platform::Trace("one");
        platform::Trace("two  ");
        EXPECT_EQ(inner.Lines(), (std::vector<std::string>{"one", "two  "}));
    }
    platform::Trace("three");
    EXPECT_EQ(outer.Lines(), std::vector<std::string>{"three"});
}

}  // namespace
