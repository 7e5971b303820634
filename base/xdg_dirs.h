#pragma once
// The user's base folders, as the desktop conventions place them.

#include <filesystem>

namespace base {

// $HOME, else the home folder of the user's account entry; empty when neither
// is known.
std::filesystem::path HomeDirectory();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty
// when the home folder is unknown.
std::filesystem::path XdgDataHome();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; empty when
// the home folder is unknown.
std::filesystem::path XdgConfigHome();

}  // namespace base
