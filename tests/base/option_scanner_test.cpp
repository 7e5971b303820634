/*
 * Runs the scanner over made-up argument lists in the order a program would: Next takes an
 * argument, Split parts its name from an inline value, and Value returns that inline value or else
 * consumes the next argument.
 */
#include "base/option_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments as a program sees them, its name first.
struct Argv {
    // The pointers refer to the strings held in words_, so words_ must not change after this, and
    // a copy of an Argv would still point into the original.
    explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
        pointers_.push_back("program");
        for (const std::string& word : words_) pointers_.push_back(word.c_str());
    }
    int argc() const { return static_cast<int>(pointers_.size()); }
    const char* const* argv() const { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<const char*> pointers_;
};

TEST(OptionScanner, FindsValuesInlineOrInTheNextArgument) {
    const struct {
        std::vector<std::string> words;
        std::string value;
        std::vector<std::string> rest;  // what Next gives after the value
    } cases[] = {
        {{"--out=a=b", "x"}, "a=b", {"x"}},  // split at the first '='
        {{"--out=", "x"}, "", {"x"}},        // an empty inline value is a value
        {{"--out", "x", "y"}, "x", {"y"}},
        {{"--out", "--force"}, "--force", {}},  // the next argument, whatever it looks like
    };
    for (const auto& c : cases) {
        const Argv args(c.words);
        base::OptionScanner scanner(args.argc(), args.argv());
        const base::OptionScanner::Option option = base::OptionScanner::Split(scanner.Next());
        EXPECT_EQ(option.name, "--out");
        const base::Result<std::string> value = scanner.Value(option);
        ASSERT_TRUE(value) << c.words.front() << ": " << value.error().text;
        EXPECT_EQ(*value, c.value) << c.words.front();
        // What is left shows how much Value consumed: after "--out x y" only y remains, while
        // after "--out=a=b x" the x has not been touched.
        std::vector<std::string> rest;
        while (!scanner.Done()) rest.emplace_back(scanner.Next());
        EXPECT_EQ(rest, c.rest) << c.words.front();
    }
}

TEST(OptionScanner, AnOptionAtTheEndWithoutAValueIsAnError) {
    const Argv args({"file", "--out"});
    base::OptionScanner scanner(args.argc(), args.argv());
    EXPECT_EQ(scanner.Next(), "file");
    const base::OptionScanner::Option option = base::OptionScanner::Split(scanner.Next());
    // Without a '=' there is no inline value at all, unlike "--out=", whose inline value is
    // present but empty. Value therefore looks for a next argument and finds none.
    EXPECT_FALSE(option.inline_value);
    const base::Result<std::string> value = scanner.Value(option);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().text, "--out needs a value");
    EXPECT_TRUE(scanner.Done());
}

}  // namespace
