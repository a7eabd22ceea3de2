#pragma once

#include <filesystem>

namespace tamarindle::xdg {

// The user's home folder: $HOME when it is absolute, else the password
// database's entry for this user.
std::filesystem::path homeFolder();

// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME and $XDG_STATE_HOME when
// set to an absolute path (the base directory specification says relative
// values are to be ignored), else ~/.config, ~/.local/share, ~/.cache and
// ~/.local/state. Read at every call: nothing is cached.
std::filesystem::path configHome();
std::filesystem::path dataHome();
std::filesystem::path cacheHome();
std::filesystem::path stateHome();

}  // namespace tamarindle::xdg
