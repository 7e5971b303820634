#pragma once
// Files that this process created and must remove again: pipe sockets and
// their lock files. A file is removed only while its path still names the
// very file that was registered (same device and inode), so a file that
// another process has put in its place is never touched.

#include <sys/stat.h>

#include <string>

namespace os {

// Records `identity` (from stat/lstat/fstat of the file) as ours under `path`.
void RegisterOwnedFile(const std::string& path, const struct stat& identity);

// Removes the file at `path` if it is still the one registered, and forgets it.
void RemoveOwnedFile(const std::string& path) noexcept;

// Removes every registered file that is still ours. The broker calls this
// right before it ends the process, whatever its other threads are doing.
void RemoveAllOwnedFiles() noexcept;

}  // namespace os
