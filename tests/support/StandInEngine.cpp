// A stand-in for tamarindle-engine that never finishes its work, as a
// library caught in a loop on a user's file would: it reads the request,
// makes a staging folder in the staging folder the program made in the
// destination (the first source's folder when none is given) and says so, reports a little progress, then spins on a
// processor for good with SIGTERM blocked. With TAMARINDLE_STAND_IN=crash it
// ends with SIGSEGV instead, once the folder is made.
//
// Other modes play a worker in another's hands, which says what it may not
// and then waits to be ended. The mode is TAMARINDLE_STAND_IN, or else the
// first source's name when it is "hostile-MODE.EXT" or "hostile-MODE-ANY.EXT",
// so that one program meets them all:
//   outside      names TAMARINDLE_STAND_IN_VICTIM its staging folder
//   nul          names the victim, a NUL and a staging folder's name
//   nesting      answers a value nested a million lists deep
//   amplify      sends a message of 200 MB of empty maps
//   swell        answers a list of empty maps just below the longest message
//   picture      answers a picture whose rows' size wraps around
//   output       answers a result whose output lies outside its folders
//   nothing      answers a result without an output
//   sibling      answers a result whose output is "sibling.txt", a file of
//                the destination it did not make
//   announce     says, as workers once did, that it commits the
//                destination's "sibling.txt", then ends with SIGSEGV
//   linked       stages a link to "sibling.txt" for commit
//   symlinked    stages a symbolic link to it for commit
//   flood        sends a message as long as a conversion's may be
//   stderr       writes 512 MB to its standard error, then ends with
//                SIGSEGV

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Descriptor.h"
#include "core/StagingLock.h"
#include "core/Uuid.h"
#include "entry/protocol/WorkerChannel.h"
#include "entry/protocol/WorkerMessages.h"

namespace fs = std::filesystem;
using namespace tamarindle;

namespace {

void writeAll(int socket, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::write(socket, bytes, size);
        if (count <= 0) return;
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
}

// A frame of `size` bytes as the channel writes one: the length, the head
// that comes first, then `fill` until the end.
void sendFrame(int socket, std::size_t size, const std::vector<std::uint8_t>& head, std::uint8_t fill) {
    std::vector<std::uint8_t> start(4 + head.size());
    for (int index = 0; index < 4; ++index) start[index] = static_cast<std::uint8_t>(size >> (8 * index));
    std::copy(head.begin(), head.end(), start.begin() + 4);
    writeAll(socket, start.data(), start.size());
    const std::vector<std::uint8_t> block(1 << 20, fill);
    for (std::size_t left = size - head.size(); left > 0;) {
        const std::size_t part = std::min(left, block.size());
        writeAll(socket, block.data(), part);
        left -= part;
    }
}

// {"event": "result", "value": then the value's first bytes.
std::vector<std::uint8_t> resultHead(std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> head{0xa2, 0x65, 'e', 'v', 'e', 'n', 't', 0x66, 'r', 'e', 's', 'u', 'l', 't',
                                   0x65, 'v', 'a', 'l', 'u', 'e'};
    head.insert(head.end(), value.begin(), value.end());
    return head;
}

// A result message of `size` bytes whose value is a list of empty maps.
void sendMaps(int socket, std::size_t size) {
    const std::size_t count = size - 25;
    sendFrame(socket, size,
              resultHead({0x9a, static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                          static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)}),
              0xa0);
}

[[noreturn]] void waitToBeEnded() {
    for (;;) ::pause();
}

}  // namespace

int main() {
    const int socket = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (socket < 0) return 2;
    WorkerChannel channel{Descriptor(socket)};
    const auto request = channel.receive();
    if (!request) return 0;

    fs::path destination;
    fs::path firstSource;
    for (const char* key : {"sources", "files"})
        if (const Json* files = json::optional(*request, key); files && !files->empty())
            firstSource = worker::urlOf(files->at(0), key).path();
    if (const Json* file = json::optional(*request, "file")) firstSource = worker::urlOf(*file, "file").path();
    if (const auto folder = worker::optionalUrlOf(*request, "destination"))
        destination = folder->path();
    else if (!firstSource.empty())
        destination = firstSource.parent_path();

    // Where the program lets it stage: inside the staging folder it made in
    // the destination.
    fs::path stagingParent = destination;
    if (const Json* staging = json::optional(*request, "staging"); staging && !staging->empty())
        stagingParent = worker::stagingFoldersOf(*staging, "staging").front().second;

    std::string mode = std::getenv("TAMARINDLE_STAND_IN") ? std::getenv("TAMARINDLE_STAND_IN") : "";
    if (const std::string stem = firstSource.stem().native(); mode.empty() && stem.starts_with("hostile-"))
        mode = stem.substr(8, stem.find('-', 8) - 8);
    const char* victim = std::getenv("TAMARINDLE_STAND_IN_VICTIM");
    const std::string stagingName = ".tamarindle-" + Uuid::random().text();

    if (mode == "outside" || mode == "nul") {
        std::string path = victim ? victim : "/";
        if (mode == "nul") path += std::string(1, '\0') + "/" + stagingName;
        channel.send({{"event", "staging"}, {"path", worker::bytes(path)}});
        // As the worker the program was taken in by ended.
        std::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    }
    if (mode == "nesting") {
        // A million lists, each in the one before: [[[[...]]]].
        constexpr std::size_t depth = 1'000'000;
        sendFrame(socket, resultHead({}).size() + depth + 1, resultHead({}), 0x81);
        waitToBeEnded();
    }
    if (mode == "amplify") {
        // A list of 200 million empty maps.
        sendFrame(socket, 200'000'000 + 25, resultHead({0x9a, 0x0b, 0xeb, 0xc2, 0x00}), 0xa0);
        waitToBeEnded();
    }
    if (mode == "swell") {
        sendMaps(socket, worker::maximumMessageBytes - 64);
        waitToBeEnded();
    }
    if (mode == "picture") {
        // 2^62 bytes a row, four rows: 2^64 bytes, which wraps to none.
        const Json picture{{"width", 1},
                           {"height", 4},
                           {"rowBytes", std::uint64_t{1} << 62},
                           {"pixels", worker::bytes("")},
                           {"pageCount", 0}};
        channel.send({{"event", "result"}, {"value", picture}});
        waitToBeEnded();
    }
    if (mode == "nothing") {
        channel.send({{"event", "result"}, {"value", worker::result({})}});
        waitToBeEnded();
    }
    if (mode == "flood") {
        sendMaps(socket, worker::maximumResultMessageBytes);
        waitToBeEnded();
    }
    if (mode == "stderr") {
        const std::string line(1023, 'e');
        const std::string text = line + "\n";
        for (int count = 0; count < 512 * 1024; ++count)
            writeAll(STDERR_FILENO, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        std::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    }
    if (mode == "output") {
        const ToolResult result{{FileUrl(victim ? victim : "/etc/passwd")}, {}, {}, {}};
        channel.send({{"event", "result"}, {"value", worker::result(result)}});
        waitToBeEnded();
    }

    if (!destination.empty()) {
        const fs::path staging = stagingParent / stagingName;
        channel.send({{"event", "staging"}, {"path", worker::path(staging)}});
        fs::create_directory(staging);
        static StagingLock lock(staging);
        channel.send({{"event", "progress"}, {"value", 0.1}});
    }

    // The destination's file that this worker did not make.
    const fs::path sibling = destination / "sibling.txt";
    if (mode == "sibling") {
        const ToolResult result{{FileUrl(sibling)}, {}, {}, {}};
        channel.send({{"event", "result"}, {"value", worker::result(result)}});
        waitToBeEnded();
    }
    if (mode == "announce") {
        struct stat status {};
        ::lstat(sibling.c_str(), &status);
        channel.send({{"event", "committing"},
                      {"index", 0},
                      {"output", worker::url(FileUrl(sibling))},
                      {"device", static_cast<std::uint64_t>(status.st_dev)},
                      {"inode", static_cast<std::uint64_t>(status.st_ino)},
                      {"notices", Json::array()}});
        std::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    }
    if (mode == "linked" || mode == "symlinked") {
        const fs::path staged = stagingParent / stagingName / "result.jpg";
        if (mode == "linked")
            fs::create_hard_link(sibling, staged);
        else
            fs::create_symlink(sibling, staged);
        channel.send({{"event", "staged"},
                      {"items", Json::array({worker::stagedItem({staged, destination, "photo", "", "jpg", {}, {}})})}});
        channel.receive();
        waitToBeEnded();
    }

    if (mode == "crash") {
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
