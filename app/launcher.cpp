// The program users run. The verbs that ask the running program (convert,
// tool, read-qr, show), and a start while the program runs (its files handed
// over, or the program brought forward), are served here on a bus client of
// the program's own, so each costs little more than its few messages: no Qt,
// nor any other library, is loaded. Everything
// else (the help, the version, wrong usage, the first start) is the start
// helper's, on QtCore and QtDBus, which takes over this process with the
// arguments and the environment as they are.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/ApplicationHandOff.h"
#include "app/shell/CommandLineVerbs.h"
#include "core/ApplicationFolder.h"
#include "platform/desktop/TerminationSet.h"

int main(int argc, char** argv) {
    using tamarindle::VerbRequest;
    if (argc > 1 && tamarindle::isVerb(argv[1])) {
        const auto parsed = tamarindle::parseVerb(std::vector<std::string>(argv + 1, argv + argc));
        if (const auto* request = std::get_if<VerbRequest>(&parsed);
            request && request->verb != VerbRequest::Verb::help && request->verb != VerbRequest::Verb::version) {
            // First, before anything else: what this process starts inherits
            // the mask.
            tamarindle::terminationSet::block();
            // An ignored SIGCHLD is inherited and breaks waiting for children.
            std::signal(SIGCHLD, SIG_DFL);
            return tamarindle::carryOutVerb(*request);
        }
    } else if (const auto status = tamarindle::handOverOnBus(argc, argv)) {
        return *status;
    }
    const auto helper = tamarindle::startHelperOf(tamarindle::applicationFolder());
    ::execv(helper.c_str(), argv);
    const int error = errno;
    std::fprintf(stderr, "tamarindle: Could not start %s: %s\n", helper.c_str(), std::strerror(error));
    return error == ENOENT ? 127 : 126;
}
