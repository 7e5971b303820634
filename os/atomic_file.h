#pragma once
// Writing a file whole or not at all: the bytes go to a hidden temporary file
// beside the target, are flushed to disk, and only then is the file moved to
// its name, so that the target is either absent (or its old self) or
// complete, never half-written.

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace os {

// Where an atomic write stopped, so that a caller can word a message of its
// own for a step that needs one.
struct AtomicWriteFailure {
    enum class Step {
        kCreate,  // the temporary file could not be created in the folder
        kWrite,   // writing, setting the mode of, flushing or closing it failed
        kPlace,   // moving it to its name failed; EEXIST: a file is there and replace was false
    };
    Step step = Step::kCreate;
    int error = 0;          // the errno of that step
    std::string temp_path;  // the temporary file (named, though it is gone again)
    // "cannot create a file in FOLDER: REASON", "cannot write TEMP: REASON"
    // or "cannot write PATH: REASON".
    std::string text;
};

// Writes `bytes` to `path` with permissions `mode`. The temporary file is
// ".<name>.XXXXXX" in the target's folder. An existing file at `path` is
// replaced only when `replace`. On failure nothing is left behind.
base::Result<void, AtomicWriteFailure> WriteFileAtomically(const std::string& path,
                                                           std::span<const std::uint8_t> bytes, mode_t mode,
                                                           bool replace);

// The folder part of `path`: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);

}  // namespace os
