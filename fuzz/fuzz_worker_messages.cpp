// Reads arbitrary bytes as the program reads a message from an engine
// worker, and the value of an answer with each reader the program has for
// one, and checks what the readers promise: they end (no recursion, no
// unbounded work), and what they take is only what the message held: an
// absolute path without NUL bytes, a picture whose rows its bytes fill.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "entry/protocol/WorkerMessages.h"
#include "entry/protocol/WorkerPaths.h"

namespace {

using namespace tamarindle;

void checkPath(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) std::abort();
}

template <class Read>
void readValue(std::span<const std::uint8_t> bytes, Read read) {
    try {
        CborReader in(bytes);
        read(in);
        in.finish("value");
    } catch (const WorkerProtocolError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const worker::WorkerMessage message = worker::readMessage(bytes);
        for (const auto& folder : message.removed) checkPath(folder);
        if (const auto* staging = std::get_if<worker::StagingEvent>(&message.body)) {
            checkPath(staging->folder);
            worker::isStagingFolderIn(staging->folder, {"/home/u/Pictures", "/tmp/tamarindle-worker-x"});
        }
        if (const auto* staged = std::get_if<worker::StagedEvent>(&message.body))
            for (const worker::StagedItem& item : staged->items) {
                checkPath(item.staged);
                checkPath(item.folder);
                for (const std::string* part : {&item.stem, &item.tag, &item.extension})
                    if (part->find_first_of(std::string_view("/\0", 2)) != std::string::npos) std::abort();
            }
    } catch (const WorkerProtocolError&) {
    }
    // Whatever the bytes are, as each answer's value.
    readValue(bytes, worker::readResult);
    readValue(bytes, worker::readFailure);
    readValue(bytes, worker::readDetails);
    readValue(bytes, worker::readLoadResult);
    readValue(bytes, worker::readSoundRange);
    readValue(bytes, [](CborReader& in) {
        const EnginePicture picture = worker::readPicture(in);
        if (picture.rowBytes < 4 * std::size_t{picture.width} ||
            picture.pixels.size() != picture.rowBytes * picture.height)
            std::abort();
    });
    readValue(bytes, [](CborReader& in) { in.item(); });
    return 0;
}
