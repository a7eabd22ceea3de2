// What the program users run hands over to, on QtCore and QtDBus alone:
// the verbs' help, version and wrong usage, and a start while the program
// runs, which hands its files (or the request to come forward) over the bus.
// Anything else is the desktop program's, which takes over this process with
// the arguments and the environment (the launcher's startup id among them)
// as they are. A file opened from a file manager does not pay for loading
// the desktop program and its libraries.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/shell/VerbHelp.h"
#include "app/shell/ProgramHandOff.h"
#include "core/ApplicationFolder.h"
#include "platform/desktop/LaunchArguments.h"
#include "platform/desktop/TerminationSignals.h"

int main(int argc, char** argv) {
    if (argc > 1 && tamarindle::isVerb(argv[1])) {
        // First, before any thread starts: every thread inherits the mask.
        tamarindle::TerminationSignals::block();
        // An ignored SIGCHLD is inherited and breaks waiting for children.
        std::signal(SIGCHLD, SIG_DFL);
        return tamarindle::runVerb(argc, argv);
    }
    // An option that is neither a verb nor Qt's is wrong usage, not a file.
    if (const auto arguments = tamarindle::LaunchArguments::ofProgram(argc, argv); arguments.unknownOption)
        return tamarindle::usageError("unknown option \u201c" + *arguments.unknownOption + "\u201d");
    if (const auto status = tamarindle::handToRunningProgram(argc, argv)) return *status;
    const auto program = tamarindle::desktopProgramOf(tamarindle::applicationFolder());
    ::execv(program.c_str(), argv);
    const int error = errno;
    std::fprintf(stderr, "tamarindle: Could not start %s: %s\n", program.c_str(), std::strerror(error));
    return error == ENOENT ? 127 : 126;
}
