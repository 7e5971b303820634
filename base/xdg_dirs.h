#pragma once
// The user's base folders, as the desktop conventions place them.

#include <filesystem>
#include <vector>

namespace base {

// $HOME, else the home folder of the user's account entry; empty when neither
// is known.
std::filesystem::path HomeDirectory();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty
// when the home folder is unknown.
std::filesystem::path XdgDataHome();

// Each absolute entry of $XDG_DATA_DIRS, in order; /usr/local/share and
// /usr/share when it is unset or names no absolute folder.
std::vector<std::filesystem::path> XdgDataDirs();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; empty when
// the home folder is unknown.
std::filesystem::path XdgConfigHome();

}  // namespace base
