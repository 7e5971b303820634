#pragma once
// The names in a folder, read through one owned directory stream.

#include <string>
#include <vector>

#include "base/result.h"

namespace os {

// The names of the folder's entries ("." and ".." left out), sorted
// byte-wise. Fails, with the errno, when the folder cannot be opened or read
// to its end.
base::Result<std::vector<std::string>> SortedFolderNames(const std::string& path);

}  // namespace os
