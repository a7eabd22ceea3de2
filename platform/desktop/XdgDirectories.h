#pragma once

#include <filesystem>

namespace tamarindle::xdg {

// The user's home folder: $HOME when it is absolute, else the password
// database's entry for this user.
std::filesystem::path homeFolder();

// $XDG_CONFIG_HOME and $XDG_DATA_HOME when set to an absolute path (the base
// directory specification says relative values are to be ignored), else
// ~/.config and ~/.local/share. Read at every call: nothing is cached.
std::filesystem::path configHome();
std::filesystem::path dataHome();

}  // namespace tamarindle::xdg
