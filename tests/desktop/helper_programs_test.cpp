#include "desktop/helper_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/env_override.h"

namespace {

namespace fs = std::filesystem;
using qs_test::EnvOverride;
using qs_test::TempFolder;

// Folders holding a file named "tool": not executable, a directory, and an
// executable script.
class ProgramSearch : public testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"plain", "dir", "exec"}) fs::create_directories(Join(folder));
        std::ofstream(Join("plain/tool")) << "#!/bin/sh\n";
        fs::create_directories(Join("dir/tool"));
        std::ofstream(Join("exec/tool")) << "#!/bin/sh\n";
        ASSERT_EQ(::chmod(Join("exec/tool").c_str(), 0700), 0);
    }

    std::string Join(const char* name) const { return (root_.Path() / name).string(); }

    TempFolder root_;
};

TEST_F(ProgramSearch, TakesTheFirstExecutableFileInAnAbsolutePathEntry) {
    const std::string relative_exec = fs::relative(Join("exec"), fs::current_path()).string();
    struct Case {
        std::optional<std::string> path;
        std::string name;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {Join("plain") + ":" + Join("dir") + "::" + Join("exec"), "tool", Join("exec/tool")},
        {Join("exec") + "/", "tool", Join("exec/tool")},
        // A relative entry names wherever the process happens to run: never searched.
        {relative_exec + ":exec:.", "tool", std::nullopt},
        {Join("plain") + ":" + Join("dir"), "tool", std::nullopt},
        {root_.Path().string(), "exec/tool", std::nullopt},
        {Join("exec"), "", std::nullopt},
        {std::nullopt, "tool", std::nullopt},
    };
    for (const Case& c : cases) {
        EnvOverride path("PATH", c.path ? c.path->c_str() : nullptr);
        EXPECT_EQ(desktop::FindOnPath(c.name), c.expected) << c.path.value_or("(unset)") << " " << c.name;
    }
}

TEST_F(ProgramSearch, DialogProgramOnlyInAGraphicalSession) {
    fs::rename(Join("exec/tool"), Join("exec/zenity"));
    EnvOverride path("PATH", Join("exec"));
    EnvOverride display("DISPLAY", nullptr);
    EnvOverride wayland("WAYLAND_DISPLAY", "");
    EXPECT_EQ(desktop::FindDialogProgram(), std::nullopt);
    EnvOverride wayland_set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(desktop::FindDialogProgram(), Join("exec/zenity"));
}

TEST(RunProgram, PassesArgumentsAsTheyAreAndCollectsOutputAndStatus) {
    std::string error;
    const auto printed = desktop::RunProgram("/usr/bin/printf", {"[%s]", "$(touch x)", "a b", "*", ""}, error);
    ASSERT_TRUE(printed) << error;
    EXPECT_EQ(printed->exit_status, 0);
    EXPECT_EQ(printed->output, "[$(touch x)][a b][*][]");

    // Standard input is empty: a program reading it ends at once.
    const auto cat = desktop::RunProgram("/bin/cat", {}, error);
    ASSERT_TRUE(cat) << error;
    EXPECT_EQ(cat->output, "");

    const auto failed = desktop::RunProgram("/bin/sh", {"-c", "echo partial; exit 7"}, error);
    ASSERT_TRUE(failed) << error;
    EXPECT_EQ(failed->exit_status, 7);
    EXPECT_EQ(failed->output, "partial\n");

    const auto killed = desktop::RunProgram("/bin/sh", {"-c", "kill -9 $$"}, error);
    ASSERT_TRUE(killed) << error;
    EXPECT_EQ(killed->exit_status, -1);
}

TEST(RunProgram, AProgramThatCannotStartIsAnErrorNamingIt) {
    TempFolder root;
    const std::string missing = (root.Path() / "missing").string();
    std::string error;
    EXPECT_FALSE(desktop::RunProgram(missing, {}, error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
}

TEST(RunProgram, AProgramThatOthersMayChangeIsNotRun) {
    TempFolder root;
    const fs::path open_folder = root.Path() / "open";
    fs::create_directories(open_folder);
    const std::string program = (open_folder / "tool").string();
    std::ofstream(program) << "#!/bin/sh\necho ran\n";
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    std::string error;
    ASSERT_TRUE(desktop::RunProgram(program, {}, error)) << error;

    ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
    EXPECT_FALSE(desktop::RunProgram(program, {}, error));
    EXPECT_NE(error.find("can be changed by other users"), std::string::npos) << error;
    ASSERT_EQ(::chmod(open_folder.c_str(), 0700), 0);

    ASSERT_EQ(::chmod(program.c_str(), 0722), 0);
    EXPECT_FALSE(desktop::RunProgram(program, {}, error));
    EXPECT_NE(error.find(program + " can be changed by other users"), std::string::npos) << error;
}

}  // namespace
