#include "base/trace.h"

#include <gtest/gtest.h>

namespace {

TEST(Trace, RecorderSeesLinesInOrderAndRestoresPreviousSink) {
    base::ScopedTraceRecorder outer;
    {
        base::ScopedTraceRecorder inner;
        base::Trace("one");
        base::Trace("two  ");
        EXPECT_EQ(inner.Lines(), (std::vector<std::string>{"one", "two  "}));
    }
    base::Trace("three");
    EXPECT_EQ(outer.Lines(), std::vector<std::string>{"three"});
}

}  // namespace
