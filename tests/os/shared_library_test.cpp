// Loading a shared library: a library or function that is not there is a
// failure that names it, never a crash at the first call.
#include "os/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using StrlenFunction = decltype(&std::strlen);

// One function table per type: SystemFunctions takes it as template argument, and the bind
// callback fills its fields.
struct CFunctions {
    StrlenFunction strlen_function;
};

TEST(SharedLibrary, BindsAFunctionOfALoadedLibrary) {
    const base::Result<os::SharedLibrary> libc = os::SharedLibrary::Load("libc.so.6");
    // ASSERT leaves the test on failure, so the libc-> call below never touches a result that
    // holds an error.
    ASSERT_TRUE(libc) << libc.error().text;
    StrlenFunction strlen_function = nullptr;
    const base::Result<void> bound = libc->Bind("strlen", strlen_function);
    ASSERT_TRUE(bound) << bound.error().text;
    EXPECT_EQ(strlen_function("four"), 4U);
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsNamedInTheFailure) {
    const base::Result<os::SharedLibrary> missing_library =
        os::SharedLibrary::Load("libquillstroke-no-such-library.so.9");
    ASSERT_FALSE(missing_library);
    // find returns npos when the text is absent, so "not equal" means that library name and reason
    // stand together.
    EXPECT_NE(missing_library.error().text.find("libquillstroke-no-such-library.so.9 cannot be loaded"),
              std::string::npos)
        << missing_library.error().text;

    const base::Result<os::SharedLibrary> libc = os::SharedLibrary::Load("libc.so.6");
    ASSERT_TRUE(libc) << libc.error().text;
    StrlenFunction missing = nullptr;
    const base::Result<void> bound = libc->Bind("quillstroke_no_such_function", missing);
    ASSERT_FALSE(bound);
    // The pointer started as null, so a failed Bind must not leave anything callable in it.
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(bound.error().text, "libc.so.6 has no function quillstroke_no_such_function (an older version?)");
}

TEST(SystemFunctions, LoadsOnceAndRemembersAFailure) {
    // Passing on Bind's result lets a failed lookup reach the caller of Get.
    const auto bind_all = [](const os::SharedLibrary& library, CFunctions& table) {
        return library.Bind("strlen", table.strlen_function);
    };
    const base::Result<const CFunctions*> first = os::SystemFunctions<CFunctions>::Get("libc.so.6", bind_all);
    ASSERT_TRUE(first) << first.error().text;
    // This compares addresses, not contents: the second Get must hand out the same table. value_or
    // turns a failed second call into a mismatch.
    EXPECT_EQ(os::SystemFunctions<CFunctions>::Get("libc.so.6", bind_all).value_or(nullptr), *first);

    // A type of its own gives the failing table its own SystemFunctions instantiation, apart from
    // the CFunctions one that succeeded.
    struct Missing {
        StrlenFunction function;
    };
    const auto bind_missing = [](const os::SharedLibrary& library, Missing& table) {
        return library.Bind("quillstroke_no_such_function", table.function);
    };
    // The second round asks again after a failure and must still get an error that names the
    // function.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const base::Result<const Missing*> missing = os::SystemFunctions<Missing>::Get("libc.so.6", bind_missing);
        ASSERT_FALSE(missing) << attempt;
        EXPECT_NE(missing.error().text.find("quillstroke_no_such_function"), std::string::npos) << attempt;
    }
}

}  // namespace
