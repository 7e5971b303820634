/*
 * Checks how the desktop finds a helper program on PATH and how it runs one. The search tests
 * share a fixture that lays out three folders in a temporary one, and they set PATH and the
 * display variables for each case. The run tests go through RunHelper and tell two outcomes apart:
 * a program that ran gives a result with its status and output, even when it failed or was killed,
 * while one that could not start or was refused gives an error with a text.
 */
#include "desktop/helper_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/env_override.h"

namespace {

namespace fs = std::filesystem;
using qs_test::EnvOverride;
using qs_test::TempFolder;

// Runs a helper program the way the desktop runs its dialogs.
base::Result<os::ProgramResult> RunHelper(std::vector<std::string> argv) {
    return os::RunProgram(argv, desktop::HelperProgramOptions());
}

// Folders holding a file named "tool": not executable, a directory, and an
// executable script.
class ProgramSearch : public testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"plain", "dir", "exec"}) fs::create_directories(Join(folder));
        std::ofstream(Join("plain/tool")) << "#!/bin/sh\n";
        // A directory normally has execute permission too, so a search that looked at permission
        // alone would take this one.
        fs::create_directories(Join("dir/tool"));
        std::ofstream(Join("exec/tool")) << "#!/bin/sh\n";
        ASSERT_EQ(::chmod(Join("exec/tool").c_str(), 0700), 0);
    }

    std::string Join(const char* name) const { return (root_.Path() / name).string(); }

    TempFolder root_;
};

TEST_F(ProgramSearch, TakesTheFirstExecutableFileInAnAbsolutePathEntry) {
    // This path does lead to the executable from the current folder, so the empty result comes
    // from the entry being relative and not from a missing file.
    const std::string relative_exec = fs::relative(Join("exec"), fs::current_path()).string();
    struct Case {
        std::optional<std::string> path;
        std::string name;
        std::optional<std::string> expected;
    };
    // The first case passes a file without execute permission, a directory and an empty entry
    // before it reaches exec. A name with a slash is not found even though exec/tool exists under
    // that entry.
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
    // An empty value counts as no Wayland session. PATH already leads to zenity, so only the
    // display variables keep it from being found.
    EnvOverride wayland("WAYLAND_DISPLAY", "");
    EXPECT_EQ(desktop::FindDialogProgram(), std::nullopt);
    EnvOverride wayland_set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(desktop::FindDialogProgram(), Join("exec/zenity"));
}

TEST(RunHelperProgram, PassesArgumentsAsTheyAreAndCollectsOutputAndStatus) {
    // printf repeats its format while arguments are left, so each one shows in its own brackets; a
    // shell in between would have expanded the first.
    const auto printed = RunHelper({"/usr/bin/printf", "[%s]", "$(touch x)", "a b", "*", ""});
    ASSERT_TRUE(printed) << printed.error().text;
    EXPECT_EQ(printed->exit_status, 0);
    EXPECT_EQ(printed->output, "[$(touch x)][a b][*][]");

    // Standard input is empty: a program reading it ends at once.
    const auto cat = RunHelper({"/bin/cat"});
    ASSERT_TRUE(cat) << cat.error().text;
    EXPECT_EQ(cat->output, "");

    const auto failed = RunHelper({"/bin/sh", "-c", "echo partial; exit 7"});
    ASSERT_TRUE(failed) << failed.error().text;
    EXPECT_EQ(failed->exit_status, 7);
    EXPECT_EQ(failed->output, "partial\n");

    // $$ is the shell's own process id. A process ended by a signal has no exit status, so it is
    // reported as -1, outside the range 0 to 255.
    const auto killed = RunHelper({"/bin/sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(killed) << killed.error().text;
    EXPECT_EQ(killed->exit_status, -1);
}

TEST(RunHelperProgram, AProgramThatCannotStartIsAnErrorNamingIt) {
    TempFolder root;
    const std::string missing = (root.Path() / "missing").string();
    const auto run = RunHelper({missing});
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().text.find(missing), std::string::npos) << run.error().text;
}

TEST(RunHelperProgram, AProgramThatOthersMayChangeIsNotRun) {
    TempFolder root;
    const fs::path open_folder = root.Path() / "open";
    fs::create_directories(open_folder);
    const std::string program = (open_folder / "tool").string();
    std::ofstream(program) << "#!/bin/sh\necho ran\n";
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    const auto ran = RunHelper({program});
    ASSERT_TRUE(ran) << ran.error().text;

    // The file itself is still 0700, but whoever may write to the folder could put another file in
    // its place.
    ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
    const auto in_open_folder = RunHelper({program});
    ASSERT_FALSE(in_open_folder);
    EXPECT_NE(in_open_folder.error().text.find("can be changed by other users"), std::string::npos)
        << in_open_folder.error().text;
    ASSERT_EQ(::chmod(open_folder.c_str(), 0700), 0);

    // Mode 0722 lets group and others write to the file. The folder is private again, so the error
    // must name the program itself.
    ASSERT_EQ(::chmod(program.c_str(), 0722), 0);
    const auto writable = RunHelper({program});
    ASSERT_FALSE(writable);
    EXPECT_NE(writable.error().text.find(program + " can be changed by other users"), std::string::npos)
        << writable.error().text;
}

}  // namespace
