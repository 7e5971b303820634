// PIN and password files for scripts: which files are read, what is read
// from them, and what a person is told about the ones refused.
#include "certstore/pin_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/env_override.h"
#include "tests/support/token_fixtures.h"

namespace {

using testing::HasSubstr;

// Pins down which sources name a local file, what ReadPinFile returns from one and which files it
// refuses. PinSourcePath is tested on strings alone, with an empty result meaning that no local
// path is named. The reading tests share a fixture that writes files with a chosen mode into a
// temporary folder, then compare either the PIN or the words of the error.
TEST(PinSourcePath, FileUrisAndAbsolutePathsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"file:/home/u/pin", "/home/u/pin"},
        {"file:///home/u/pin", "/home/u/pin"},
        {"file://localhost/home/u/pin", "/home/u/pin"},
        {"/home/u/pin", "/home/u/pin"},
        {"file://otherhost/home/u/pin", ""},
        {"pin.txt", ""},
        {"file:pin.txt", ""},
        {"|/usr/bin/ask-pin", ""},
        {"", ""},
    };
    for (const auto& [source, path] : cases) EXPECT_EQ(certstore::PinSourcePath(source), path) << source;
}

class PinFileTest : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }
    // Returns the path so that a table can create its file in place. The default 0600 keeps the
    // mode from being the cause when a case is about something else.
    std::string Write(const std::string& name, const std::string& text, unsigned mode = 0600) const {
        qs_test::WriteTextFile(Path(name), text, mode);
        return Path(name);
    }

    qs_test::TempFolder folder_;
};

TEST_F(PinFileTest, ReadsTheFirstLineWithoutItsEnd) {
    // A line may end in LF, CR LF or the end of the file; spaces inside it stay, and later lines
    // are ignored. The last case is the longest PIN accepted, 256 characters.
    const std::pair<std::string, std::string> cases[] = {
        {"123456\n", "123456"},
        {"123456", "123456"},
        {"p@ss word\r\nsecond line\n", "p@ss word"},
        {std::string(256, 'x') + "\n", std::string(256, 'x')},
    };
    for (const auto& [text, pin] : cases) {
        const base::Result<certstore::SecretText> read = certstore::ReadPinFile(Write("pin", text));
        ASSERT_TRUE(read) << read.error().text;
        EXPECT_EQ(read->View(), pin);
    }
}

TEST_F(PinFileTest, RefusesFilesThatOthersCouldReadOrThatAreNoPlainFile) {
    const std::string good = Write("good", "123456\n");
    // The target is a file with mode 0600 and a valid PIN, so only the link itself can cause the
    // refusal.
    ASSERT_EQ(::symlink(good.c_str(), Path("link").c_str()), 0);
    struct Case {
        std::string path;
        const char* says;
    };
    // Each file breaks one rule: 0640 opens it to the group, 0604 to others, and 257 characters is
    // one past the limit that the test above reads.
    const Case cases[] = {
        {Write("group", "123456\n", 0640), "chmod 600"},
        {Write("others", "123456\n", 0604), "0604"},
        {Path("link"), "symbolic link"},
        {Path("missing"), "cannot be read"},
        {folder_.Path().string(), "not a regular file"},
        {Write("empty", "\n"), "empty"},
        {Write("long", std::string(257, 'x') + "\n"), "longer than 256"},
    };
    for (const Case& c : cases) {
        const base::Result<certstore::SecretText> read = certstore::ReadPinFile(c.path);
        ASSERT_FALSE(read) << c.path;
        EXPECT_THAT(read.error().text, HasSubstr(c.says)) << c.path;
        EXPECT_THAT(read.error().text, testing::Not(HasSubstr("123456"))) << "a PIN never shows in a message";
    }
}

}  // namespace
