#pragma once

#include <optional>

namespace tamarindle {

// A start of the program while one runs, served by the program users run on
// its own session bus connection, without loading Qt: the files of the
// arguments (LaunchArguments) go to the running program with
// org.freedesktop.Application's Open, or, with no arguments, Activate brings
// it forward, each with the launcher's token from the environment in the
// platform data. The exit status once the running program has taken the
// request; none for anything else (nothing serves the bus name, the bus
// cannot be reached, an argument is no file, the program refused or did not
// answer), which the start helper then takes over as it always did: it asks
// again, reports in its own words, or starts the desktop program.
std::optional<int> handOverOnBus(int argc, char** argv);

}  // namespace tamarindle
