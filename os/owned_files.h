#pragma once
// Files that this process created and must remove again: pipe sockets and
// their lock files. A file is removed only while its path still names the
// very file that was registered (same device and inode), so a file that
// another process has put in its place is never touched.

#include <sys/stat.h>

#include <mutex>
#include <string>

namespace os {

// The span in which a file is created and then registered. While one is
// open, RemoveAllOwnedFiles waits for it, so an ending signal that arrives
// after the file appeared but before it was registered still removes it.
// Keep the span short: create, examine, register.
class OwnedFileCreation {
public:
    OwnedFileCreation();
    OwnedFileCreation(const OwnedFileCreation&) = delete;
    OwnedFileCreation& operator=(const OwnedFileCreation&) = delete;

    // Records `identity` (from stat/lstat/fstat of the file) as ours under `path`.
    void Register(const std::string& path, const struct stat& identity);

private:
    std::unique_lock<std::mutex> lock_;
};

// Removes the file at `path` if it is still the one registered, and forgets it.
void RemoveOwnedFile(const std::string& path) noexcept;

// Removes every registered file that is still ours. The broker calls this
// right before it ends the process, whatever its other threads are doing.
void RemoveAllOwnedFiles() noexcept;

}  // namespace os
