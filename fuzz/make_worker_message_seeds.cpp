// Writes the messages an engine worker sends, made by the worker's own
// encoder, into a folder as seeds for fuzz_worker_messages, with the
// nesting and amplification that a worker in another's hands could send.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "entry/protocol/WorkerMessages.h"

namespace {

using namespace tamarindle;

void write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Takes the messages that are well formed; the damaged ones below are built byte by byte and use
// the overload above.
void write(const std::filesystem::path& file, const Json& message) { write(file, Json::to_cbor(message)); }

// Each inner pair starts with a string, so the braces build an object and not an array of arrays.
Json answer(Json value) { return {{"event", "result"}, {"value", std::move(value)}, {"data", 123456789}}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_worker_message_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::string staging = "/home/u/Pictures/.tamarindle-0F6A53C5-2D3B-4E07-9F49-7C1D1E2B5A01";

    write(folder / "progress", Json{{"event", "progress"}, {"value", 0.375}});
    write(folder / "staging", Json{{"event", "staging"}, {"path", worker::path(staging)}, {"progress", 0.5}});
    const std::string batchStaging = staging + "/.tamarindle-5B1C0E2A-7D44-4F3A-8E21-0C9D2F6B7A13";
    // The first stem ends in a lone E9 byte, which is not valid UTF-8, as a file name on Linux
    // may. Between them the two items cover a tag, an extension, a number and a notice, each both
    // present and absent.
    write(folder / "staged",
          Json{{"event", "staged"},
               {"items", Json::array({worker::stagedItem({batchStaging + "/r4.jpg", "/home/u/Pictures", "caf\xE9",
                                                          "", "jpg", 4, {"Transparency was filled with white."}}),
                                      worker::stagedItem({batchStaging + "/r5", "/home/u/Pictures", "scan",
                                                          " Pages", "", std::nullopt, {}})})},
               {"removed", worker::paths({staging})}});
    write(folder / "thumbnail", Json{{"event", "thumbnail"}, {"index", 3}, {"png", worker::bytes("\x89PNG\r\n")}});
    write(folder / "library", Json{{"event", "library"}, {"name", "libZXing.so.2"}, {"detail", "not found"}});
    write(folder / "failure", Json{{"event", "failure"},
                                   {"failure", worker::failure(ConversionFailure::failed("Damaged.", "Try.", "x"))},
                                   {"outOfMemory", false},
                                   {"data", 1}});

    // Each list set here gets an element, so that the seed holds the layout of the elements and
    // not just empty lists.
    ToolResult result;
    result.outputs = {FileUrl("/home/u/Pictures/a.webp")};
    result.qr.emplace_back("code.png", 2, "text");
    result.notices = {"A notice."};
    result.failures.push_back({FileUrl("/home/u/b.png"), "This image is damaged.", "details", "Try again."});
    write(folder / "result", answer(worker::result(result)));
    // The numbers agree with what fuzz_worker_messages checks: 3 pixels of 4 bytes make rows of
    // 12, and 2 rows make the 24 bytes given.
    write(folder / "picture", answer(worker::picture({3, 2, 12, std::string(24, '\x40'), 7})));
    MediaDetails details;
    details.duration = 12.5;
    details.codec = "h264";
    write(folder / "load", answer(worker::loadResult({{"\x89PNG"}, details, {0.25, 1.5}, 640, 360,
                                                      FileUrl("/home/u/.edit/play.mkv")})));
    write(folder / "saved", answer(worker::url(FileUrl("/home/u/Downloads/clip.mp4"))));
    write(folder / "silence", answer(Json::array({0.5, 9.25})));
    write(folder / "frame", answer(worker::bytes("\x89PNG")));

    // Lists and maps nested deep, and many small items in a little space.
    std::vector<std::uint8_t> deep(Json::to_cbor(Json{{"event", "result"}, {"value", nullptr}}));
    // Null is the single byte F6 and comes last, as "value" is the last key. Without it the map
    // still promises a value, and the bytes appended below take its place.
    deep.pop_back();
    std::vector<std::uint8_t> nested = deep;
    // 0x81 opens an array of one element, so this is 4096 arrays inside each other; the null after
    // them fills the innermost and completes the message.
    nested.insert(nested.end(), 4096, 0x81);
    nested.push_back(0xf6);
    write(folder / "nesting", nested);
    std::vector<std::uint8_t> maps = deep;
    // 0xa1 opens a map of one pair, and the next byte stands where its key belongs, so each map is
    // the key of the one before. Nothing fills the innermost: the message ends unfinished.
    maps.insert(maps.end(), 4096, 0xa1);
    write(folder / "nesting-maps", maps);
    std::vector<std::uint8_t> amplified = deep;
    // An array header with a 32-bit length, highest byte first: 00 01 00 00 is 65536. As many
    // empty maps of one byte each follow, so 64 KiB of input asks a reader that builds values for
    // 65536 of them.
    amplified.insert(amplified.end(), {0x9a, 0x00, 0x01, 0x00, 0x00});
    amplified.insert(amplified.end(), 65536, 0xa0);
    write(folder / "amplification", amplified);
    return 0;
}
