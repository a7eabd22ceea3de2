#pragma once

#include <filesystem>

namespace tamarindle::xdg {

// The user's home folder: $HOME when it is absolute, else the password
// database's entry for this user.
std::filesystem::path homeFolder();

// $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_CACHE_HOME when set to an
// absolute path (the base directory specification says relative values are
// to be ignored), else ~/.config, ~/.local/share and ~/.cache. Read at every
// call: nothing is cached.
std::filesystem::path configHome();
std::filesystem::path dataHome();
std::filesystem::path cacheHome();

}  // namespace tamarindle::xdg
