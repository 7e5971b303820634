#pragma once
// The user-private directory that holds the broker's pipe sockets, and the
// rules for pipe names within it.
//
// The directory is $QUILLSTROKE_PIPE_DIR, else $XDG_RUNTIME_DIR/quillstroke,
// else /tmp/quillstroke-<uid>; when another user holds that last name first
// (anything there that is not a directory of the user's), a private
// directory under the user's home, ~/.cache/quillstroke/pipes, in its place.
// The broker and the client library choose by this same rule. The directory
// must be a real directory (not a symbolic link) owned by the effective user
// and closed to group and others; anything else is refused, so no other user
// can plant or read a socket in it. A shared or system directory (/, /tmp,
// /dev/shm, a sticky or world-writable one, the home folder itself) is
// refused outright, and no message ever advises changing or removing one.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace os {

struct PipeDirectoryChoice {
    std::string path;
    // Set when the home directory stands in for the usual one: says which
    // directory was taken by whom, for messages and the trace.
    std::string note;
};

// The directory chosen from the environment; nothing is created. `shared_tmp`
// is the shared folder that holds quillstroke-<uid> (tests give their own).
// QUILLSTROKE_PIPE_DIR, else XDG_RUNTIME_DIR/quillstroke, else
// <shared_tmp>/quillstroke-<uid> or, when another user holds that name, the
// home's stand-in for it.
PipeDirectoryChoice ChoosePipeDirectory(const std::string& shared_tmp = "/tmp");

// Reads one setting by its name; nullopt when it is unset or empty.
using SettingReader = std::function<std::optional<std::string>(const char* name)>;

// The same choice from settings that `setting` reads: the environment a
// child will have, which is not this process's own.
PipeDirectoryChoice ChoosePipeDirectoryFrom(const SettingReader& setting, const std::string& shared_tmp = "/tmp");

// ChoosePipeDirectory().path.
std::string PipeDirectoryPath();

struct PipeDirFailure {
    enum class Kind {
        kMissing,  // does not exist (only when not asked to create it)
        kRefused,  // exists but is not a private directory of the user, or cannot be made
    };
    Kind kind;
    std::string text;  // names the directory, what is wrong, and what to do
};

// Checks that `dir` exists and is private to the user, creating it (and any
// missing folders above it) with mode 0700 first when `create` is true and
// it does not exist.
base::Result<void, PipeDirFailure> PreparePipeDirectory(const std::string& dir, bool create);

// "<dir>/<name>" for a pipe name. Fails for a name that is empty, "." or
// "..", contains '/' or a NUL, or whose full path does not fit a local
// socket address.
base::Result<std::string> PipeSocketPath(std::string_view dir, std::string_view name);

}  // namespace os
