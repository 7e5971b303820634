/*
 * Checks the three steps that lead to a pipe's socket file: choosing the directory from the
 * environment, preparing it, and joining a pipe name to it. Preparing accepts a directory that
 * belongs to the user and is closed to others, creates a missing one only on request, and
 * otherwise reports kMissing or kRefused with a text for the user. The tests check that text as
 * closely as the result, since wrong advice could lead someone to damage a shared directory. Two
 * checks need root, to give a directory to another user.
 */
#include "os/pipe_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/env_override.h"

namespace {

using Kind = os::PipeDirFailure::Kind;
using qs_test::EnvOverride;
using qs_test::TempFolder;

// Builds the path only; nothing is created there.
std::string Under(const TempFolder& root, const char* name) { return (root.Path() / name).string(); }

TEST(PipeDir, PathComesFromTheEnvironmentInOrder) {
    EnvOverride pipe_dir("QUILLSTROKE_PIPE_DIR", "/somewhere/pipes");
    EnvOverride runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(os::PipeDirectoryPath(), "/somewhere/pipes");
    {
        // An empty variable counts as unset, so the choice falls through to the runtime directory.
        EnvOverride empty("QUILLSTROKE_PIPE_DIR", "");
        EXPECT_EQ(os::PipeDirectoryPath(), "/run/user/1000/quillstroke");
        // A null value stands for a variable that is not set. With both gone, the path ends in the
        // effective user id, as in /tmp/quillstroke-0 for root.
        EnvOverride no_runtime("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(os::PipeDirectoryPath(), "/tmp/quillstroke-" + std::to_string(::geteuid()));
    }
}

TEST(PipeDir, MissingDirectoryIsCreatedPrivateOnlyWhenAsked) {
    TempFolder root;
    const std::string dir = Under(root, "pipes");
    const auto missing = os::PreparePipeDirectory(dir, false);
    ASSERT_FALSE(missing);
    // kMissing is kept apart from kRefused: a missing directory may still appear, while a refused
    // one needs the user to act.
    EXPECT_EQ(missing.error().kind, Kind::kMissing);
    const auto created = os::PreparePipeDirectory(dir, true);
    EXPECT_TRUE(created) << created.error().text;
    struct stat info {};
    ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Once the directory exists, preparing it succeeds without permission to create.
    EXPECT_TRUE(os::PreparePipeDirectory(dir, false));
}

TEST(PipeDir, AnythingButAPrivateDirectoryOfTheUserIsRefused) {
    TempFolder root;
    const std::string open_dir = Under(root, "open");
    ASSERT_EQ(::mkdir(open_dir.c_str(), 0700), 0);
    // Set by chmod because the umask cuts the mode given to mkdir: with a umask of 077, asking for
    // 0750 would give 0700 and the case would test nothing.
    ASSERT_EQ(::chmod(open_dir.c_str(), 0750), 0);
    const std::string private_dir = Under(root, "private");
    ASSERT_EQ(::mkdir(private_dir.c_str(), 0700), 0);
    const std::string link = Under(root, "link");
    // The target is a directory that would pass by itself, so the link alone is the reason for the
    // refusal.
    ASSERT_EQ(::symlink(private_dir.c_str(), link.c_str()), 0);
    const std::string file = Under(root, "file");
    std::ofstream(file) << "x";

    const struct {
        std::string path;
        const char* hint;
    } cases[] = {
        {open_dir, "chmod 700"},
        {link, "not a directory"},
        {file, "not a directory"},
    };
    for (const auto& c : cases) {
        // Permission to create is given on purpose: it must not extend to repairing or replacing
        // what is already there.
        const auto refused = os::PreparePipeDirectory(c.path, true);
        ASSERT_FALSE(refused) << c.path;
        EXPECT_EQ(refused.error().kind, Kind::kRefused) << c.path;
        const std::string& error = refused.error().text;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.hint), std::string::npos) << error;
    }
    struct stat info {};
    ASSERT_EQ(::lstat(open_dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u) << "a refused directory must be left as it was";
}

TEST(PipeDir, DirectoryOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a directory to another user";
    TempFolder root;
    const std::string dir = Under(root, "foreign");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // The mode stays 0700, so the owner is the one thing wrong with this directory.
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    const auto refused = os::PreparePipeDirectory(dir, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::kRefused);
    const std::string& error = refused.error().text;
    EXPECT_NE(error.find("belongs to user 65534"), std::string::npos) << error;
    EXPECT_EQ(error.find("remove"), std::string::npos) << "the user cannot remove another's directory: " << error;
}

// When another user holds /tmp/quillstroke-<uid> first, the broker and its
// clients meet in a private directory under the home instead, and say why.
TEST(PipeDir, ANameInTheSharedFolderThatSomeoneElseHoldsGivesWayToTheHome) {
    // Plays the part of /tmp, which ChoosePipeDirectory takes as an argument, so the test does not
    // depend on what the real /tmp holds.
    TempFolder shared;
    TempFolder home;
    EnvOverride no_pipe_dir("QUILLSTROKE_PIPE_DIR", nullptr);
    EnvOverride no_runtime("XDG_RUNTIME_DIR", nullptr);
    EnvOverride home_set("HOME", home.Path().string());
    const std::string usual = Under(shared, "quillstroke-") + std::to_string(::geteuid());
    const std::string fallback = (home.Path() / ".cache" / "quillstroke" / "pipes").string();

    EXPECT_EQ(os::ChoosePipeDirectory(shared.Path().string()).path, usual) << "free";
    // This mkdir succeeds only if choosing the free name did not create it; creating is left to
    // PreparePipeDirectory.
    ASSERT_EQ(::mkdir(usual.c_str(), 0700), 0);
    os::PipeDirectoryChoice ours = os::ChoosePipeDirectory(shared.Path().string());
    EXPECT_EQ(ours.path, usual) << "the user's own";
    EXPECT_EQ(ours.note, "");
    ASSERT_EQ(::rmdir(usual.c_str()), 0);

    // A link or a file planted there: no user can have it as their folder.
    ASSERT_EQ(::symlink(home.Path().c_str(), usual.c_str()), 0);
    const os::PipeDirectoryChoice squatted = os::ChoosePipeDirectory(shared.Path().string());
    EXPECT_EQ(squatted.path, fallback);
    EXPECT_EQ(squatted.note, usual + " is not a directory of yours, so the pipe directory is " + fallback + " instead");
    // The home is fresh, so .cache and quillstroke are missing too and must be created along with
    // the last part.
    const auto ready = os::PreparePipeDirectory(squatted.path, true);
    EXPECT_TRUE(ready) << ready.error().text;
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Clears the name again, so that the mkdir of the root-only part below can succeed.
    ASSERT_EQ(::unlink(usual.c_str()), 0);

    if (::geteuid() != 0) return;  // only root can make a folder of another user
    ASSERT_EQ(::mkdir(usual.c_str(), 0700), 0);
    ASSERT_EQ(::chown(usual.c_str(), 65534, 65534), 0);
    const os::PipeDirectoryChoice taken = os::ChoosePipeDirectory(shared.Path().string());
    EXPECT_EQ(taken.path, fallback);
    EXPECT_NE(taken.note.find(usual + " belongs to user 65534"), std::string::npos) << taken.note;
}

// No message advises making a shared or system directory private, or
// removing it: such a directory is refused outright.
TEST(PipeDir, SharedAndSystemDirectoriesAreRefusedWithoutAdviceToChangeThem) {
    TempFolder root;
    const std::string sticky = Under(root, "sticky");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0700), 0);
    // A mode like that of /tmp: open to everybody, with the sticky bit. It needs chmod because the
    // umask would take the write bits from mkdir's mode.
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    // Makes the temporary folder the home directory, which is the last entry in the list below.
    EnvOverride home("HOME", root.Path().string());
    // "/tmp/" is there beside "/tmp" so that a trailing slash does not get past the check.
    for (const std::string& dir : {std::string("/"), std::string("/tmp"), std::string("/tmp/"),
                                   std::string("/dev/shm"), sticky, root.Path().string()}) {
        SCOPED_TRACE(dir);
        const auto refused = os::PreparePipeDirectory(dir, true);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, Kind::kRefused);
        const std::string& error = refused.error().text;
        EXPECT_NE(error.find("QUILLSTROKE_PIPE_DIR"), std::string::npos) << error;
        EXPECT_EQ(error.find("chmod"), std::string::npos) << error;
        EXPECT_EQ(error.find("remove"), std::string::npos) << error;
    }
    struct stat info {};
    ASSERT_EQ(::lstat(sticky.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 01777u);
}

TEST(PipeDir, SocketPathRulesForNames) {
    const std::string dir = "/run/q";
    // For the six characters of "/run/q" the room is 107 - 6 - 1 = 100. A name of 100 characters
    // gives a path of exactly 107 and fits; one of 101 does not.
    const std::size_t room = 107 - dir.size() - 1;  // sun_path holds 107 bytes and a NUL
    // Only "." and ".." are special among the dotted names, so "..." is an ordinary one. A slash
    // would lead out of the directory or below it, and a zero byte would end the path early:
    // "a\0b" would become "a".
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"abc", true},
        {"a b", true},
        {"ko.1a.2b.3", true},
        {"...", true},
        {std::string(room, 'n'), true},
        {std::string(room + 1, 'n'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/abs", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        const base::Result<std::string> path = os::PipeSocketPath(dir, c.name);
        EXPECT_EQ(path.has_value(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(path.value_or(""), dir + "/" + c.name);
        } else if (!path) {
            // Reached only when there is an error to read. A bad name that was accepted has
            // already failed the check on has_value above.
            EXPECT_FALSE(path.error().text.empty());
        }
    }
}

}  // namespace
