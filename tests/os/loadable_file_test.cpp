#include "os/loadable_file.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>

#include "base/unique_fd.h"

namespace {

base::UniqueFd OpenLibrary(const char* path) {
    base::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.Valid()) << path;
    return fd;
}

// Loads the library open on `fd` as the component and token loaders do, and
// asks it which one it is.
char LoadAndAsk(base::UniqueFd fd) {
    const std::string path = os::KeepForLoading(std::move(fd));
    EXPECT_FALSE(path.empty());
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    if (handle == nullptr) return '?';
    auto* which = reinterpret_cast<char (*)()>(dlsym(handle, "which_library"));
    EXPECT_NE(which, nullptr);
    return which != nullptr ? which() : '?';
}

// Each library is opened right after the previous descriptor was given
// away, so with descriptors closed after loading the second would get the
// first one's number, and the loader would hand back the first library.
TEST(KeepForLoading, EachFileLoadsAsItselfAndTheSameFileKeepsOneDescriptor) {
    EXPECT_EQ(LoadAndAsk(OpenLibrary(QS_WHICH_a)), 'a');
    EXPECT_EQ(LoadAndAsk(OpenLibrary(QS_WHICH_b)), 'b');
    EXPECT_EQ(LoadAndAsk(OpenLibrary(QS_WHICH_a)), 'a');

    const std::string first = os::KeepForLoading(OpenLibrary(QS_WHICH_b));
    base::UniqueFd again = OpenLibrary(QS_WHICH_b);
    const int again_number = again.Get();
    EXPECT_EQ(os::KeepForLoading(std::move(again)), first);
    EXPECT_EQ(::fcntl(again_number, F_GETFD), -1) << "the second descriptor of the same file is not kept";
}

TEST(KeepForLoading, ANoDescriptorGivesNoPath) { EXPECT_EQ(os::KeepForLoading(base::UniqueFd()), ""); }

}  // namespace
