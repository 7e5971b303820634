#include "desktop/notice.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/env_override.h"

namespace {

using qs_test::EnvOverride;

TEST(Notice, WithoutAGraphicalSessionItIsOneLineOnStandardError) {
    EnvOverride display("DISPLAY", nullptr);
    EnvOverride wayland("WAYLAND_DISPLAY", nullptr);
    testing::internal::CaptureStderr();
    desktop::DesktopNotifier().Notify("Unable to open Certificate Store", "Quillstroke", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quillstroke: Unable to open Certificate Store\n");
}

// A stand-in zenity on PATH that records its arguments, one per line, and
// exits with the status in FAKE_ZENITY_STATUS.
class DialogNotice : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
        const std::string script = dir_ + "/zenity";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_ZENITY_ARGS\"\n"
                                 "exit \"${FAKE_ZENITY_STATUS:-0}\"\n";
        ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
        path_ = std::make_unique<EnvOverride>("PATH", (dir_ + ":/usr/bin:/bin").c_str());
        args_env_ = std::make_unique<EnvOverride>("FAKE_ZENITY_ARGS", (dir_ + "/args").c_str());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Args() const {
        std::ifstream in(dir_ + "/args");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_ = (std::filesystem::temp_directory_path() / "qs-notice-XXXXXX").string();
    std::unique_ptr<EnvOverride> path_;
    std::unique_ptr<EnvOverride> args_env_;
    EnvOverride display_{"DISPLAY", ":99"};
};

TEST_F(DialogNotice, RunsZenityWithoutAShellMarkupOrControlCharacters) {
    struct Case {
        unsigned style;
        const char* kind;
    };
    for (const Case& c : {Case{0x40, "--info"}, Case{0x00, "--error"}}) {
        testing::internal::CaptureStderr();
        desktop::DesktopNotifier().Notify("<b>$(touch x)</b> & \"quotes\"\nfrom \x1b[2Jelsewhere\r", "Quill\nstroke",
                                          c.style);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Line breaks of the text stay; other control characters go.
        EXPECT_EQ(Args(), std::string(c.kind) +
                              "\n--title=Quillstroke\n--text=<b>$(touch x)</b> & \"quotes\"\nfrom [2Jelsewhere\n"
                              "--no-markup\n");
    }
}

TEST_F(DialogNotice, FallsBackToStandardErrorWhenTheDialogCannotBeShown) {
    EnvOverride status("FAKE_ZENITY_STATUS", "255");
    testing::internal::CaptureStderr();
    desktop::DesktopNotifier().Notify("Getting Sign Blob failed", "Quillstroke", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quillstroke: Getting Sign Blob failed\n");
}

}  // namespace
