#include "os/loadable_file.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>

#include "base/unique_fd.h"
#include "os/shared_library.h"

namespace {

base::UniqueFd OpenLibrary(const char* path) {
    base::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.Valid()) << path;
    return fd;
}

// Loads the library open on `fd` as the component loader does, and asks it
// which one it is.
char LoadAndAsk(base::UniqueFd fd) {
    const base::Result<os::SharedLibrary> library = os::SharedLibrary::LoadChecked(std::move(fd), "which");
    EXPECT_TRUE(library) << library.error().text;
    if (!library) return '?';
    char (*which)() = nullptr;
    const base::Result<void> bound = library->Bind("which_library", which);
    EXPECT_TRUE(bound) << bound.error().text;
    return bound ? which() : '?';
}

// Each library is opened right after the previous descriptor was given
// away, so with descriptors closed after loading the second would get the
// first one's number, and the loader would hand back the first library.
TEST(KeepForLoading, EachFileLoadsAsItselfAndTheSameFileKeepsOneDescriptor) {
    EXPECT_EQ(LoadAndAsk(OpenLibrary(QS_WHICH_a)), 'a');
    EXPECT_EQ(LoadAndAsk(OpenLibrary(QS_WHICH_b)), 'b');
    EXPECT_EQ(LoadAndAsk(OpenLibrary(QS_WHICH_a)), 'a');

    const base::Result<std::string> first = os::KeepForLoading(OpenLibrary(QS_WHICH_b));
    ASSERT_TRUE(first) << first.error().text;
    base::UniqueFd again = OpenLibrary(QS_WHICH_b);
    const int again_number = again.Get();
    EXPECT_EQ(os::KeepForLoading(std::move(again)).value_or(""), *first);
    EXPECT_EQ(::fcntl(again_number, F_GETFD), -1) << "the second descriptor of the same file is not kept";
}

TEST(KeepForLoading, ANoDescriptorGivesNoPath) { EXPECT_FALSE(os::KeepForLoading(base::UniqueFd())); }

}  // namespace
