#pragma once
// The files that a server end of a local pipe owns: its socket file and its
// lock file. Internal to the local pipe.

#include <unistd.h>

#include <string>

#include "os/local_pipe.h"
#include "os/owned_files.h"

namespace os {

struct PipeHandle::ServerFiles {
    std::string socket_path;
    std::string lock_path;
    int lock_fd = -1;
    bool socket_present = false;

    ServerFiles() = default;
    ServerFiles(const ServerFiles&) = delete;
    ServerFiles& operator=(const ServerFiles&) = delete;
    ~ServerFiles() { Release(); }

    // Removes the socket file (if still ours), so no stale name is left.
    void RemoveSocket() noexcept {
        if (!socket_present) return;
        RemoveOwnedFile(socket_path);
        socket_present = false;
    }

    // Removes both files (if still ours) and only then gives up the lock, so
    // no other server end can take the name before our files are gone.
    void Release() noexcept {
        RemoveSocket();
        if (lock_fd < 0) return;
        RemoveOwnedFile(lock_path);
        ::close(lock_fd);
        lock_fd = -1;
    }
};

}  // namespace os
