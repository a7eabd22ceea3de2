// What crosses between the program and an engine worker comes back as it
// went (every kind of failure, results whose paths are not UTF-8, the tool
// editor's media facts), and what a worker in another's hands could send
// instead is refused before anything acts on it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "entry/protocol/WorkerChannel.h"
#include "entry/protocol/WorkerMessages.h"

namespace tamarindle {
namespace {

using Bytes = std::vector<std::uint8_t>;

// As the worker's encoder writes it.
Bytes encoded(const Json& value) { return Json::to_cbor(value); }

// The value read back whole by `read`.
template <class Read>
auto carried(const Json& value, Read read) {
    // The encoded bytes sit in a named local because the reader is built over them and must not
    // outlive them. The reader is asked to finish after `read` has taken its value, so a test sees
    // the whole buffer consumed and not just a good start of it.
    const Bytes bytes = encoded(value);
    CborReader in(bytes);
    auto back = read(in);
    in.finish("test");
    return back;
}

// Each failure goes through `worker::failure`, CBOR and `worker::readFailure` and is then compared
// as a whole. The rows with one text beside the row with three show that texts a failure lacks
// come back as lacking, not as empty ones.
TEST(WorkerMessages, FailuresKeepTheirKindAndWords) {
    const ConversionFailure failures[] = {
        ConversionFailure::invalid("This conversion is not supported."),
        ConversionFailure::engine("Unable to render the PDF page."),
        ConversionFailure::unavailable("The local ffmpeg engine is missing. Reinstall Tamarindle."),
        ConversionFailure::failed("The archive is damaged or incomplete.", "Get a new copy.", "bad header"),
        ConversionFailure::failed("Only a message."),
        ConversionFailure::changedSource(),
        ConversionFailure::cancelled(),
    };
    for (const ConversionFailure& failure : failures) {
        SCOPED_TRACE(failure.errorDescription());
        EXPECT_EQ(carried(worker::failure(failure), worker::readFailure), failure);
    }
}

TEST(WorkerMessages, ResultsKeepEveryByteOfTheirPaths) {
    ToolResult result;
    // None of these bytes can stand in UTF-8 as placed here: 0xE9 opens a longer sequence but a
    // space follows, 0xFF never occurs, and the 0x80 further down continues a sequence nobody
    // began. CBOR text must be UTF-8, so paths have to cross as byte strings.
    result.outputs = {FileUrl("/tmp/caf\xE9 \xFF.jpg"), FileUrl("/tmp/plain.jpg")};
    result.qr.emplace_back("code.png", 2, "text ü");
    // The entry above carries a number and this one none, so both states of the optional are
    // compared after the trip.
    result.qr.emplace_back("page.svg", std::nullopt, "other");
    result.notices = {"Transparency was filled with white."};
    result.failures.push_back({FileUrl("/tmp/\x80.png"), "This image is damaged.", std::nullopt, "Try again."});
    EXPECT_EQ(carried(worker::result(result), worker::readResult), result);
}

TEST(WorkerMessages, MediaFactsComeBackWhole) {
    MediaDetails details;
    details.duration = 12.5;
    details.width = 1920;
    details.height = 1080;
    details.hasAudio = true;
    details.channels = 6;
    details.codec = "h264";
    details.pixelFormat = "yuv420p10le";
    details.frameRate = 29.97;
    details.bitrate = 8'000'000;
    details.timeBaseNumerator = 1;
    details.timeBaseDenominator = 90000;
    details.firstFrameTick = 3003;
    // CBOR writes negative integers as a type of their own (-100000 is stored as 99999 under that
    // type), so a reader that took unsigned numbers alone would fail here.
    details.startMicroseconds = -100000;
    details.videoDuration = 12.0;
    details.frameTicks = {3003, 6006, 10010};
    details.endsEarly = true;
    EXPECT_EQ(carried(worker::details(details), worker::readDetails), details);
    // The program searches the stamps: each must follow the one before.
    for (const std::vector<std::int64_t>& unordered : {std::vector<std::int64_t>{3003, 3003}, {6006, 3003}}) {
        // A copy of the details that came back whole above, with nothing but its stamps changed,
        // so the refusal can come from their order alone. The pair 3003, 3003 shows that equal
        // stamps are refused too, not just falling ones.
        MediaDetails refused = details;
        refused.frameTicks = unordered;
        EXPECT_THROW(carried(worker::details(refused), worker::readDetails), WorkerProtocolError);
    }

    // The explicit length of 6 keeps the NUL inside the picture's bytes: 0x89, P, N, G, 0, 1.
    // Built from the bare literal, the string would end after four.
    EditorLoadResult load{{std::string("\x89PNG\0\x01", 6)}, details, {0.5, 1.0}, 640, 360, FileUrl("/tmp/p.mkv")};
    const EditorLoadResult back = carried(worker::loadResult(load), worker::readLoadResult);
    EXPECT_EQ(back.pictures, load.pictures);
    EXPECT_EQ(back.media, load.media);
    EXPECT_EQ(back.waveform, load.waveform);
    EXPECT_EQ(back.playbackFile, load.playbackFile);
    // A result with nothing in it must come back with its optional parts absent, not as media
    // details or a file address full of defaults.
    const EditorLoadResult bare = carried(worker::loadResult({}), worker::readLoadResult);
    EXPECT_FALSE(bare.media);
    EXPECT_FALSE(bare.playbackFile);
}

// Every message the worker sends, through the encoder it sends them with.
TEST(WorkerMessages, EachEventAndAnswerIsReadAsItsOwnShape) {
    const Json removed = worker::paths({"/d/.tamarindle-1"});
    // The buffer is static so that the encoded bytes outlive the call, for a part of the message
    // that may still point into them, as the result's value could below. The next call overwrites
    // it, so such a part has to be read before another message is made.
    const auto message = [](const Json& value) {
        static Bytes bytes;
        bytes = encoded(value);
        return worker::readMessage(bytes);
    };
    const auto progress = message({{"event", "progress"}, {"value", 0.25}});
    EXPECT_EQ(std::get<worker::ProgressEvent>(progress.body).value, 0.25);

    const auto staging =
        message({{"event", "staging"}, {"path", worker::path("/d/.tamarindle-2")}, {"removed", removed}});
    EXPECT_EQ(std::get<worker::StagingEvent>(staging.body).folder, "/d/.tamarindle-2");
    // What was removed is read from the message itself and not from the staging event in its body,
    // as are `progress` and `dataBytes` below: these can ride along with an event without
    // belonging to it.
    EXPECT_EQ(staging.removed, std::vector<std::filesystem::path>{"/d/.tamarindle-1"});

    // The first item fills all its parts, the second leaves out the index and has an empty tag,
    // extension and notice list. An absent index must stay absent, while an empty extension is a
    // value like any other.
    const auto staged = message(
        {{"event", "staged"},
         {"items", Json::array({worker::stagedItem({"/d/.tamarindle-2/.tamarindle-3/r3.jpg", "/d", "caf\xE9", " Cleaned",
                                                    "jpg", 3, {"n"}}),
                                worker::stagedItem({"/d/.tamarindle-2/.tamarindle-3/r4", "/d", "scan", "", "",
                                                    std::nullopt, {}})})},
         {"progress", 0.5}});
    const auto& items = std::get<worker::StagedEvent>(staged.body).items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].staged, "/d/.tamarindle-2/.tamarindle-3/r3.jpg");
    EXPECT_EQ(items[0].folder, "/d");
    EXPECT_EQ(items[0].stem, "caf\xE9");
    EXPECT_EQ(items[0].tag, " Cleaned");
    EXPECT_EQ(items[0].index, 3u);
    EXPECT_EQ(items[0].notices, std::vector<std::string>{"n"});
    EXPECT_FALSE(items[1].index);
    EXPECT_EQ(items[1].extension, "");
    EXPECT_EQ(staged.progress, 0.5);

    const auto thumbnail = message({{"event", "thumbnail"}, {"index", 2}, {"png", worker::bytes("PNG")}});
    EXPECT_EQ(std::get<worker::ThumbnailEvent>(thumbnail.body).png, "PNG");

    const auto library = message({{"event", "library"}, {"name", "libZXing.so.2"}, {"detail", "gone"}});
    EXPECT_EQ(std::get<worker::LibraryEvent>(library.body).name, "libZXing.so.2");

    const auto failure = message({{"event", "failure"},
                                  {"failure", worker::failure(ConversionFailure::engine("x"))},
                                  {"outOfMemory", true},
                                  {"data", 1234}});
    // The failure is nested whole under its own key, so the same encoding serves here as in the
    // test of failures alone, while the memory flag stands beside it in the answer.
    EXPECT_EQ(std::get<worker::FailureAnswer>(failure.body).failure, ConversionFailure::engine("x"));
    EXPECT_TRUE(std::get<worker::FailureAnswer>(failure.body).outOfMemory);
    EXPECT_EQ(failure.dataBytes, 1234);

    const auto result = message({{"event", "result"}, {"value", {1, 2}}, {"data", 1}});
    // The answer hands on its value still encoded, since the shape depends on the call that was
    // made. Here that is the list 1, 2 (bytes 0x82, 0x01, 0x02), which a second reader turns into
    // a sound range.
    CborReader value(std::get<worker::ResultAnswer>(result.body).value);
    EXPECT_EQ(worker::readSoundRange(value), (EditorSoundRange{1, 2}));
}

// A picture's sizes must agree with its bytes, in arithmetic that cannot
// wrap, and stay within the largest picture the program asks for.
TEST(WorkerMessages, APictureMustFillTheRowsItStates) {
    // Four bytes a pixel: 2 pixels make a row of 8 bytes, and 2 rows make the 16 bytes given.
    const EnginePicture picture{2, 2, 8, std::string(16, '\x7F'), 3};
    const EnginePicture back = carried(worker::picture(picture), worker::readPicture);
    EXPECT_EQ(back.pixels, picture.pixels);
    EXPECT_EQ(back.pageCount, 3);

    // Builds the map by hand instead of through `worker::picture`, so the stated sizes and the
    // bytes can disagree. The sizes are 64 bits wide to let a row state numbers that overflow when
    // multiplied.
    const auto pictureWith = [&](std::uint64_t width, std::uint64_t height, std::uint64_t rowBytes,
                                 std::size_t pixels) {
        return Json{{"width", width},
                    {"height", height},
                    {"rowBytes", rowBytes},
                    {"pixels", worker::bytes(std::string(pixels, '\0'))},
                    {"pageCount", 0}};
    };
    // The 7-byte rows match their 14 bytes but cannot hold two pixels of 4. Four rows of 2^62
    // bytes come to 2^64, which wraps to 0 and would agree with the empty pixels. 2^32 rows of 4
    // bytes do the same in 32-bit arithmetic.
    const struct {
        const char* name;
        Json value;
    } refused[] = {
        {"a byte short", pictureWith(2, 2, 8, 15)},
        {"rows narrower than their pixels", pictureWith(2, 2, 7, 14)},
        {"rows whose size wraps", pictureWith(1, 4, std::uint64_t{1} << 62, 0)},
        {"rows of 2^32 bytes", pictureWith(1, std::uint64_t{1} << 32, 4, 0)},
        {"larger than any asked for", pictureWith(8193, 8193, 4 * 8193, 0)},
        {"no pixels", Json{{"width", 1}, {"height", 1}, {"rowBytes", 4}, {"pageCount", 0}}},
    };
    for (const auto& item : refused) {
        SCOPED_TRACE(item.name);
        EXPECT_THROW(carried(item.value, worker::readPicture), WorkerProtocolError);
    }
    // A box past the limits has to meet both of them, the side and the area. One that already
    // fits, 7680 by 4320, must come back unchanged.
    const auto [width, height] = EnginePicture::fittedBox(100'000, 50'000);
    EXPECT_LE(width, EnginePicture::maximumSide);
    EXPECT_LE(width * height, double(EnginePicture::maximumArea));
    EXPECT_EQ(EnginePicture::fittedBox(7680, 4320), std::pair(7680.0, 4320.0));
}

Bytes withLength(Bytes head, std::size_t count, std::uint8_t fill) {
    head.insert(head.end(), count, fill);
    return head;
}

// {"event": "result", "value": ...} with the value's bytes.
Bytes result(const Bytes& value) {
    // Null takes a single byte in CBOR and is the last thing written, so dropping one byte leaves
    // the map's head and the key "value" waiting for whatever bytes are put there, well formed or
    // not.
    Bytes bytes = encoded(Json{{"event", "result"}, {"value", nullptr}});
    bytes.pop_back();
    bytes.insert(bytes.end(), value.begin(), value.end());
    return bytes;
}

TEST(WorkerMessages, WhatAWorkerMayNotSendIsRefused) {
    // A half-precision float is 0xf9 and two bytes, the high one first: 0x7e00 becomes f9 7e 00,
    // which is NaN.
    const auto half = [](std::uint16_t bits) { return Bytes{0xf9, std::uint8_t(bits >> 8), std::uint8_t(bits)}; };
    const Bytes progressHead = [] {
        Bytes bytes = encoded(Json{{"event", "progress"}, {"value", nullptr}});
        bytes.pop_back();
        return bytes;
    }();
    const auto progress = [&](const Bytes& value) {
        Bytes bytes = progressHead;
        bytes.insert(bytes.end(), value.begin(), value.end());
        return bytes;
    };
    // Rows that claim a length state it in the bytes after the first: 9b with eight bytes claims
    // 2^32 items and brings one, 7a 7f ff ff ff claims 2^31 - 1 bytes of text and brings one. The
    // million empty maps are truly there (0x000f4240 is 1,000,000), at one byte apiece. Strings
    // with a NUL are given their length so the literal is not cut at it.
    const struct {
        const char* name;
        Bytes bytes;
    } refused[] = {
        {"nothing", {}},
        {"not a map", encoded(Json::array({1}))},
        {"the event not first", encoded(Json{{"value", 0.5}, {"event", "progress"}})},
        {"an event nobody knows", encoded(Json{{"event", "remove"}, {"path", worker::path("/home/u")}})},
        {"a key its event lacks", encoded(Json{{"event", "progress"}, {"value", 0.5}, {"path", 1}})},
        {"a key missing", encoded(Json{{"event", "progress"}})},
        {"a key twice", [] {
             Bytes bytes = encoded(Json{{"event", "progress"}, {"value", 0.5}});
             // 0xa2 opens a map of two pairs and 0xa3 one of three. With the count raised, the
             // second "value" appended below belongs to the map, and the row tests the repeated
             // key instead of bytes left over.
             bytes[0] = 0xa3;
             for (const Json& part : {Json("value"), Json(0.5)}) {
                 const Bytes more = encoded(part);
                 bytes.insert(bytes.end(), more.begin(), more.end());
             }
             return bytes;
         }()},
        {"NaN", progress(half(0x7e00))},
        {"infinity", progress(half(0x7c00))},
        {"infinity as a double", progress(encoded(Json(std::numeric_limits<double>::infinity())))},
        {"progress beyond the end", encoded(Json{{"event", "progress"}, {"value", 2}})},
        {"a text for a number", encoded(Json{{"event", "progress"}, {"value", "0.5"}})},
        {"a relative staging path", encoded(Json{{"event", "staging"}, {"path", worker::bytes(".tamarindle-x")}})},
        {"a staging path with a NUL",
         encoded(Json{{"event", "staging"}, {"path", worker::bytes(std::string("/home/u\0/.tamarindle-x", 22))}})},
        {"a staging path as text", encoded(Json{{"event", "staging"}, {"path", "/d/.tamarindle-x"}})},
        {"a path longer than any", encoded(Json{{"event", "staging"}, {"path", worker::bytes("/" + std::string(5000, 'a'))}})},
        {"a name part that leaves its folder",
         encoded(Json{{"event", "staged"},
                      {"items", Json::array({worker::stagedItem({"/d/.tamarindle-x/r1.jpg", "/d", "../../etc/passwd",
                                                                 "", "jpg", 1, {}})})}})},
        {"a name part with a NUL",
         encoded(Json{{"event", "staged"},
                      {"items", Json::array({worker::stagedItem({"/d/.tamarindle-x/r1.jpg", "/d", "a",
                                                                 "", std::string("jpg\0", 4), 1, {}})})}})},
        {"a staged item without its folder",
         encoded(Json{{"event", "staged"},
                      {"items", Json::array({Json{{"staged", worker::path("/d/.tamarindle-x/r1.jpg")},
                                                  {"stem", worker::bytes("a")},
                                                  {"tag", worker::bytes("")},
                                                  {"extension", worker::bytes("jpg")}}})}})},
        {"more staged items than a run holds",
         encoded(Json{{"event", "staged"},
                      {"items", Json(std::vector<Json>(worker::mostStagedItems + 1,
                                                       worker::stagedItem({"/d/.tamarindle-x/r1.jpg", "/d", "a", "",
                                                                           "jpg", std::nullopt, {}})))}})},
        {"a million lists deep", result(withLength({}, 1'000'000, 0x81))},
        {"a list that claims more than there is", result({0x9b, 0, 0, 0, 1, 0, 0, 0, 0, 0xa0})},
        {"a text that claims more than there is", result({0x7a, 0x7f, 0xff, 0xff, 0xff, 'a'})},
        {"a million empty maps", result(withLength({0x9a, 0x00, 0x0f, 0x42, 0x40}, 1'000'000, 0xa0))},
        {"a length left open", result({0x9f, 0xa0, 0xff})},
        {"a tag", result({0xc1, 0x00})},
        {"bytes after the message", [] {
             // The added zero is a complete CBOR integer by itself, so nothing is malformed: the
             // message is refused because something follows it.
             Bytes bytes = encoded(Json{{"event", "progress"}, {"value", 0.5}});
             bytes.push_back(0);
             return bytes;
         }()},
    };
    for (const auto& item : refused) {
        SCOPED_TRACE(item.name);
        // The type matters as much as the throw: a library error or a failed allocation escaping
        // from the reader would fail the row.
        EXPECT_THROW(worker::readMessage(item.bytes), WorkerProtocolError);
    }
}

}  // namespace
}  // namespace tamarindle
