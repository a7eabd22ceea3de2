// tamarindle-engine: the engine worker. The program starts it through the
// guard (core/sys/Spawn.h) with one end of a stream socket as its standard
// output, and asks it for conversions, tools, QR readings, downloads and
// previews one at a time (EngineService). Whatever a user's file does to
// it (a loop in a library, memory beyond its ceiling, a crash) costs this
// process, which the program can end at once, and the work it was doing.
//
//     tamarindle-engine [--memory BYTES]
//
// --memory sets the hard limit of the data segment: no request may raise
// its own ceiling beyond it.

#include <fcntl.h>
#include <langinfo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/Descriptor.h"
#include "core/EngineRunner.h"
#include "core/sys/FreedMemory.h"
#include "core/sys/StrayProcesses.h"
#include "entry/worker/CallConfinement.h"
#include "entry/worker/EngineService.h"
#include "entry/protocol/WorkerChannel.h"
#include "platform/image/ImageMetadata.h"
#include "platform/lazy/LazyLibrary.h"
#include "platform/media/LibraryMediaReader.h"

// Present where the library is loaded on first use (not in sanitized builds).
extern "C" TamarindleLazyLibrary tamarindle_lazy_exiv2 __attribute__((weak));
extern "C" TamarindleLazyLibrary tamarindle_lazy_jpeg __attribute__((weak));

namespace {

tamarindle::WorkerChannel* channel = nullptr;

void reportMissingLibrary(const char* soname, const char* detail) {
    if (channel) channel->send({{"event", "library"}, {"name", soname}, {"detail", detail ? detail : ""}});
}

}  // namespace

int main(int argc, char** argv) {
    // The program starts this process with its libraries bound at once
    // (EngineWorkers); the helpers it runs bind theirs as they go.
    ::unsetenv("LD_BIND_NOW");
    // Names are converted through the character locale, which must be UTF-8;
    // numbers never follow the user's.
    std::setlocale(LC_ALL, "");
    if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
    // An ignored SIGCHLD is inherited and breaks waiting for children; a
    // write to a program that has gone is an error, not a signal.
    std::signal(SIGCHLD, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--memory") != 0) continue;
        const std::string_view text = argv[i + 1];
        rlim_t bytes = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), bytes).ec != std::errc() || bytes == 0) return 2;
#ifndef TAMARINDLE_SANITIZED
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_DATA, &limit) != 0) return 2;
#endif
    }

    // The channel moves off standard output, which then goes where standard
    // error goes: a library that prints must not write into the protocol.
    const int socket = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (socket < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 2;
    tamarindle::WorkerChannel workerChannel{tamarindle::Descriptor(socket)};
    channel = &workerChannel;
    tamarindle_on_lazy_library_failure(reportMissingLibrary);
    tamarindle::freedMemory::keepForReuse();
    // What a killed guard leaves running comes here, to be ended.
    tamarindle::StrayProcesses::adopt();
    tamarindle::confineWorker();
    // Media files are described here, under this process's ceiling and
    // kill, rather than by an ffprobe started for every question.
    tamarindle::EngineRunner::useMediaReader(tamarindle::LibraryMediaReader::shared(),
                                            tamarindle::EngineRunner::defaultDirectory());
    // Every image conversion reads and writes metadata, and most write JPEG
    // or read it: the copies made for requests find these libraries loaded
    // and bound, and the metadata toolkit ready.
    if (&tamarindle_lazy_exiv2) tamarindle_preload_lazy_library(&tamarindle_lazy_exiv2);
    if (&tamarindle_lazy_jpeg) tamarindle_preload_lazy_library(&tamarindle_lazy_jpeg);
    // A metadata library that is missing or damaged fails only the requests
    // that need it, when they call it: not this worker as it starts.
    if (!&tamarindle_lazy_exiv2 || tamarindle_lazy_exiv2.bound) tamarindle::image::ensureExiv2Ready();
    return tamarindle::EngineService(workerChannel).serve();
}
