#pragma once

#include <optional>

namespace tamarindle {

// A start of the program while one runs, as the launcher serves it without
// loading the desktop program: the files of the arguments (paths relative
// to the working folder, or "file://" URLs) go to the running program with
// org.freedesktop.Application's Open, or, with no arguments, Activate brings
// it forward, each with the launcher's token from the environment. The exit
// status once the running program has answered; none when the desktop
// program is to take the start over: nothing owns the bus name (it decides,
// should two starts meet), the arguments name no file, or the bus cannot be
// reached (which it reports).
std::optional<int> handToRunningProgram(int argc, char** argv);

}  // namespace tamarindle
