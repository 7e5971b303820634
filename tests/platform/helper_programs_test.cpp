/*
 * Checks how helper programs are found and run. The search tests build folders with usable and
 * unusable candidates, point PATH at them and compare the path that comes back. The run tests
 * start ordinary system programs and look at the collected output and exit status, keeping apart a
 * program that fails and one that cannot be started.
 */
#include "platform/helper_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Folders holding a file named "tool": not executable, a directory, and an
// executable script.
class ProgramSearch : public testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"plain", "dir", "exec"}) fs::create_directories(root_.Join(folder));
        std::ofstream(root_.Join("plain/tool")) << "#!/bin/sh\n";
        // A directory usually has execute permission too, so a search that looked at permission
        // alone would take it.
        fs::create_directories(root_.Join("dir/tool"));
        std::ofstream(root_.Join("exec/tool")) << "#!/bin/sh\n";
        // The stream creates the file without execute permission; this call is what sets it apart
        // from plain/tool.
        ASSERT_EQ(::chmod(root_.Join("exec/tool").c_str(), 0700), 0);
    }

    qs_test::TempDir root_;
};

TEST_F(ProgramSearch, TakesTheFirstExecutableFileInAnAbsolutePathEntry) {
    // Leads from the current folder to the executable, so the tool would be found if relative
    // entries were searched.
    const std::string relative_exec = fs::relative(root_.Join("exec"), fs::current_path()).string();
    struct Case {
        std::optional<std::string> path;
        std::string name;
        std::optional<std::string> expected;
    };
    // The first case passes a plain file, a directory and an empty entry before the match. In the
    // fifth, exec/tool does exist below the entry, yet a name with a slash is not searched for.
    const Case cases[] = {
        {root_.Join("plain") + ":" + root_.Join("dir") + "::" + root_.Join("exec"), "tool", root_.Join("exec/tool")},
        {root_.Join("exec") + "/", "tool", root_.Join("exec/tool")},
        // A relative entry names wherever the process happens to run: never searched.
        {relative_exec + ":exec:.", "tool", std::nullopt},
        {root_.Join("plain") + ":" + root_.Join("dir"), "tool", std::nullopt},
        {root_.Path(), "exec/tool", std::nullopt},
        {root_.Join("exec"), "", std::nullopt},
        {std::nullopt, "tool", std::nullopt},
    };
    for (const Case& c : cases) {
        // Made anew for each case; nullopt stands for an unset PATH, which differs from an empty
        // one.
        qs_test::ScopedEnv path("PATH", c.path);
        EXPECT_EQ(platform::FindOnPath(c.name), c.expected) << c.path.value_or("(unset)") << " " << c.name;
    }
}

TEST_F(ProgramSearch, DialogProgramOnlyInAGraphicalSession) {
    fs::rename(root_.Join("exec/tool"), root_.Join("exec/zenity"));
    qs_test::ScopedEnv path("PATH", root_.Join("exec"));
    qs_test::ScopedEnv display("DISPLAY", std::nullopt);
    // An empty WAYLAND_DISPLAY counts as no session. Further down a value there is enough,
    // although DISPLAY stays unset.
    qs_test::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    EXPECT_EQ(platform::FindDialogProgram(), std::nullopt);
    qs_test::ScopedEnv wayland_set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(platform::FindDialogProgram(), root_.Join("exec/zenity"));
}

TEST(RunProgram, PassesArgumentsAsTheyAreAndCollectsOutputAndStatus) {
    std::string error;
    // No shell sees the arguments, so $(touch x) and * come out as written, and the empty one
    // still prints [].
    const auto printed = platform::RunProgram("/usr/bin/printf", {"[%s]", "$(touch x)", "a b", "*", ""}, error);
    ASSERT_TRUE(printed) << error;
    EXPECT_EQ(printed->exit_status, 0);
    EXPECT_EQ(printed->output, "[$(touch x)][a b][*][]");

    // Standard input is empty: a program reading it ends at once.
    const auto cat = platform::RunProgram("/bin/cat", {}, error);
    ASSERT_TRUE(cat) << error;
    EXPECT_EQ(cat->output, "");

    const auto failed = platform::RunProgram("/bin/sh", {"-c", "echo partial; exit 7"}, error);
    // A nonzero exit is still a completed run: the result is there, with status 7 and the output
    // written before it.
    ASSERT_TRUE(failed) << error;
    EXPECT_EQ(failed->exit_status, 7);
    EXPECT_EQ(failed->output, "partial\n");

    // $$ is the shell's own id, so it ends by a signal and has no exit code; -1 stands for that.
    const auto killed = platform::RunProgram("/bin/sh", {"-c", "kill -9 $$"}, error);
    ASSERT_TRUE(killed) << error;
    EXPECT_EQ(killed->exit_status, -1);
}

TEST(RunProgram, AProgramThatCannotStartIsAnErrorNamingIt) {
    qs_test::TempDir root;
    std::string error;
    EXPECT_FALSE(platform::RunProgram(root.Join("missing"), {}, error));
    EXPECT_NE(error.find(root.Join("missing")), std::string::npos) << error;
}

}  // namespace
