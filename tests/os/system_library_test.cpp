// Loading a system library on first use: a library or function that is not
// there is a problem that names it, never a crash at the first call.
#include "os/system_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using StrlenFunction = decltype(&std::strlen);

// The table type is the template argument of SystemFunctions; the bind callback fills its field.
struct CFunctions {
    StrlenFunction strlen_function;
};

TEST(SystemLibrary, BindsAFunctionOfALoadedLibrary) {
    std::string problem;
    const os::SystemLibrary libc = os::SystemLibrary::Load("libc.so.6", problem);
    // Load reports failure through an invalid object plus the text in problem, so validity is
    // checked before Bind is used.
    ASSERT_TRUE(libc.IsValid()) << problem;
    StrlenFunction strlen_function = nullptr;
    ASSERT_TRUE(libc.Bind("strlen", strlen_function, problem)) << problem;
    EXPECT_EQ(strlen_function("four"), 4U);
}

TEST(SystemLibrary, AMissingLibraryOrFunctionIsNamedInTheProblem) {
    std::string problem;
    EXPECT_FALSE(os::SystemLibrary::Load("libquillstroke-no-such-library.so.9", problem).IsValid());
    // Load's message must hold the library name followed directly by the reason; npos would mean
    // it does not.
    EXPECT_NE(problem.find("libquillstroke-no-such-library.so.9 cannot be loaded"), std::string::npos) << problem;

    // problem still holds the text of the failed Load. The exact comparison below therefore also
    // shows that Bind replaces old text instead of adding to it.
    const os::SystemLibrary libc = os::SystemLibrary::Load("libc.so.6", problem);
    StrlenFunction missing = nullptr;
    EXPECT_FALSE(libc.Bind("quillstroke_no_such_function", missing, problem));
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(problem, "libc.so.6 has no function quillstroke_no_such_function (an older version?)");
}

TEST(SystemFunctions, LoadsOnceAndRemembersAFailure) {
    // The callback hands back Bind's verdict and lets it write the message, so both reach the
    // caller of Get.
    const auto bind_all = [](const os::SystemLibrary& library, CFunctions& table, std::string& missing) {
        return library.Bind("strlen", table.strlen_function, missing);
    };
    std::string problem;
    const CFunctions* first = os::SystemFunctions<CFunctions>::Get("libc.so.6", bind_all, problem);
    ASSERT_NE(first, nullptr) << problem;
    // Equal addresses show that the second call gives out the first table, not a fresh one.
    EXPECT_EQ(os::SystemFunctions<CFunctions>::Get("libc.so.6", bind_all, problem), first);

    struct Missing {
        StrlenFunction function;
    };
    const auto bind_missing = [](const os::SystemLibrary& library, Missing& table, std::string& missing) {
        return library.Bind("quillstroke_no_such_function", table.function, missing);
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Cleared each round, so the name found below was written by this call and is not left
        // from the previous attempt.
        problem.clear();
        EXPECT_EQ(os::SystemFunctions<Missing>::Get("libc.so.6", bind_missing, problem), nullptr);
        EXPECT_NE(problem.find("quillstroke_no_such_function"), std::string::npos) << attempt;
    }
}

}  // namespace
