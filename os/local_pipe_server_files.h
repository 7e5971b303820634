#pragma once
// The files that a server end of a local pipe owns: its socket file and its
// lock file. Internal to the local pipe.

#include <string>

#include "base/unique_fd.h"
#include "os/local_pipe.h"
#include "os/owned_files.h"

namespace os {

struct PipeHandle::ServerFiles {
    std::string socket_path;
    std::string lock_path;
    base::UniqueFd lock;
    bool socket_present = false;
    // True until the one connection is accepted.
    bool listening = true;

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
        if (!lock.Valid()) return;
        RemoveOwnedFile(lock_path);
        lock.Close();
    }
};

}  // namespace os
