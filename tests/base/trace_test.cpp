#include "base/trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/env_override.h"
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

// The trace file holds one line per trace text, whatever line breaks the
// text has: the client reads a failure's reason as the one line after its
// "area: " prefix.
TEST(Trace, ATextWithLineBreaksIsWrittenAsOneLine) {
    qs_test::TempFolder folder;
    const std::string path = (folder.Path() / "trace.log").string();
    {
        qs_test::EnvOverride setting("QUILLSTROKE_TRACE", path.c_str());
        const std::shared_ptr<base::TraceSink> previous = base::SetTraceSink(nullptr);  // the one of the setting
        base::Trace("signing component: first\nsecond\r\nthird");
        base::Trace("next");
        base::SetTraceSink(previous);
    }
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "signing component: first second  third\nnext\n");
}

}  // namespace
