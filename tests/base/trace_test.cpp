#include "base/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recorders.h"

namespace {

TEST(Trace, RecorderSeesLinesInOrderAndRestoresPreviousSink) {
    qs_test::ScopedTraceRecorder outer;
    {
        qs_test::ScopedTraceRecorder inner;
        base::Trace("one");
        base::Trace("two  ");
        EXPECT_EQ(inner.Lines(), (std::vector<std::string>{"one", "two  "}));
    }
    base::Trace("three");
    EXPECT_EQ(outer.Lines(), std::vector<std::string>{"three"});
}

}  // namespace
