// A stand-in for tamarindle-engine that never finishes its work, as a
// library caught in a loop on a user's file would: it reads the request,
// makes a staging folder in the destination (the first source's folder when
// none is given) and says so, reports a little progress, then spins on a
// processor for good with SIGTERM blocked. With TAMARINDLE_STAND_IN=crash it
// ends with SIGSEGV instead, once the folder is made.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/Descriptor.h"
#include "core/StagingLock.h"
#include "core/Uuid.h"
#include "entry/protocol/WorkerChannel.h"
#include "entry/protocol/WorkerMessages.h"

namespace fs = std::filesystem;
using namespace tamarindle;

int main() {
    const int socket = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (socket < 0) return 2;
    WorkerChannel channel{Descriptor(socket)};
    const auto request = channel.receive();
    if (!request) return 0;

    fs::path destination;
    if (const auto folder = worker::optionalUrlOf(*request, "destination")) {
        destination = folder->path();
    } else {
        for (const char* key : {"sources", "files"})
            if (const Json* files = json::optional(*request, key); files && !files->empty())
                destination = worker::urlOf(files->at(0), key).path().parent_path();
    }
    if (!destination.empty()) {
        const fs::path staging = destination / (".tamarindle-" + Uuid::random().text());
        channel.send({{"event", "staging"}, {"path", worker::path(staging)}});
        fs::create_directory(staging);
        static StagingLock lock(staging);
        channel.send({{"event", "progress"}, {"value", 0.1}});
    }

    const char* mode = std::getenv("TAMARINDLE_STAND_IN");
    if (mode && std::strcmp(mode, "crash") == 0) {
        // As a crash ends a process no sanitizer watches.
        std::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    }
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &terminate, nullptr);
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
}
