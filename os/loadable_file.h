#pragma once
// Handing a checked file to the dynamic loader through its descriptor.
//
// The loader knows a loaded library by the path it was given, and returns
// that same library again for the same path without opening anything. A
// descriptor path (/proc/self/fd/N) must therefore never name two different
// files in one process: once N is closed and reused for another file, loading
// "/proc/self/fd/N" would silently give the first file's library. So the
// descriptor of every file loaded this way is kept open until the process
// ends, and the same file (device and inode) is always loaded again through
// the descriptor kept for it.

#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace os {

// The path to give dlopen (or a library that calls it, or SharedLibrary::
// LoadChecked) for the checked file open on `checked`: that descriptor's own
// path, the descriptor kept, or the path of the descriptor already kept for
// the same file. Fails when the descriptor cannot be examined.
base::Result<std::string> KeepForLoading(base::UniqueFd checked);

}  // namespace os
