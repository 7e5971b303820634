#include "os/pipe_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/env_override.h"

namespace {

using os::PipeDirState;
using qs_test::EnvOverride;
using qs_test::TempFolder;

std::string Under(const TempFolder& root, const char* name) { return (root.Path() / name).string(); }

TEST(PipeDir, PathComesFromTheEnvironmentInOrder) {
    EnvOverride pipe_dir("QUILLSTROKE_PIPE_DIR", "/somewhere/pipes");
    EnvOverride runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(os::PipeDirectoryPath(), "/somewhere/pipes");
    {
        EnvOverride empty("QUILLSTROKE_PIPE_DIR", "");
        EXPECT_EQ(os::PipeDirectoryPath(), "/run/user/1000/quillstroke");
        EnvOverride no_runtime("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(os::PipeDirectoryPath(), "/tmp/quillstroke-" + std::to_string(::geteuid()));
    }
}

TEST(PipeDir, MissingDirectoryIsCreatedPrivateOnlyWhenAsked) {
    TempFolder root;
    const std::string dir = Under(root, "pipes");
    std::string error;
    EXPECT_EQ(os::PreparePipeDirectory(dir, false, error), PipeDirState::kMissing);
    EXPECT_EQ(os::PreparePipeDirectory(dir, true, error), PipeDirState::kReady) << error;
    struct stat info {};
    ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(os::PreparePipeDirectory(dir, false, error), PipeDirState::kReady);
}

TEST(PipeDir, AnythingButAPrivateDirectoryOfTheUserIsRefused) {
    TempFolder root;
    const std::string open_dir = Under(root, "open");
    ASSERT_EQ(::mkdir(open_dir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open_dir.c_str(), 0750), 0);
    const std::string private_dir = Under(root, "private");
    ASSERT_EQ(::mkdir(private_dir.c_str(), 0700), 0);
    const std::string link = Under(root, "link");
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
        std::string error;
        EXPECT_EQ(os::PreparePipeDirectory(c.path, true, error), PipeDirState::kRefused) << c.path;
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
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_EQ(os::PreparePipeDirectory(dir, true, error), PipeDirState::kRefused);
    EXPECT_NE(error.find("belongs to user 65534"), std::string::npos) << error;
}

TEST(PipeDir, SocketPathRulesForNames) {
    const std::string dir = "/run/q";
    const std::size_t room = 107 - dir.size() - 1;  // sun_path holds 107 bytes and a NUL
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
        std::string path;
        std::string error;
        EXPECT_EQ(os::PipeSocketPath(dir, c.name, path, error), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(path, dir + "/" + c.name);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
