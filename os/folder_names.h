#pragma once
// The names in a folder, read through one owned directory stream.

#include <optional>
#include <string>
#include <vector>

namespace os {

// The names of the folder's entries ("." and ".." left out), sorted
// byte-wise; nullopt, with errno set, when the folder cannot be opened or
// read to its end.
std::optional<std::vector<std::string>> SortedFolderNames(const std::string& path);

}  // namespace os
