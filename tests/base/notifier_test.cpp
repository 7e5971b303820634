/*
 * Checks that a notice goes to the innermost recorder, that the outer one takes over again once
 * the inner is destroyed, and that with no notifier set the notice still leaves a trace line.
 */
#include "base/notifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recorders.h"

namespace {

TEST(Notifier, RecorderKeepsTextCaptionAndStyleAndRestoresThePreviousOne) {
    qs_test::ScopedNoticeRecorder outer;
    {
        qs_test::ScopedNoticeRecorder inner;
        base::Notify("Size of Sign Blob failed", "Quillstroke", 0);
        EXPECT_EQ(inner.Notices(), (std::vector<qs_test::Notice>{{"Size of Sign Blob failed", "Quillstroke", 0}}));
    }
    base::Notify("later", "Quillstroke", 0x40);
    EXPECT_EQ(outer.Notices(), (std::vector<qs_test::Notice>{{"later", "Quillstroke", 0x40}}));
}

TEST(Notifier, WithoutOneANoticeIsOnlyTraced) {
    qs_test::ScopedTraceRecorder trace;
    // SetNotifier returns the notifier it replaces, which is put back before the check so that
    // later tests find it.
    const auto previous = base::SetNotifier(nullptr);
    base::Notify("Unable to open Certificate Store\nNo source opens", "Quillstroke", 0);
    base::SetNotifier(previous);
    EXPECT_EQ(trace.Lines(),
              std::vector<std::string>{"notice: Quillstroke: Unable to open Certificate Store\nNo source opens"});
}

}  // namespace
