#pragma once

#include <string>
#include <string_view>

namespace tamarindle {

// The name the desktop shows for the program of a window whose WM_CLASS is
// (`instance`, `windowClass`), as task bars find it: the Name (in the user's
// language) of the installed desktop entry whose StartupWMClass is the class
// or the instance, else of the entry whose file is named after either (the
// class "firefox-esr" finds firefox-esr.desktop, "org.gnome.Nautilus"
// org.gnome.Nautilus.desktop), ignoring case; else the class itself, else
// the instance. The entries are those of $XDG_DATA_HOME and $XDG_DATA_DIRS,
// as GIO reads them. Main thread only.
std::string applicationName(std::string_view instance, std::string_view windowClass);

}  // namespace tamarindle
