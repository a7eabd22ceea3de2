// What crosses between the program and an engine worker comes back as it
// went: every kind of failure, results whose paths are not UTF-8, the tool
// editor's media facts.

#include <gtest/gtest.h>

#include "entry/protocol/WorkerChannel.h"
#include "entry/protocol/WorkerMessages.h"

namespace tamarindle {
namespace {

// Through CBOR, as the channel sends it.
Json carried(const Json& value) { return Json::from_cbor(Json::to_cbor(value)); }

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
        EXPECT_EQ(worker::failureOf(carried(worker::failure(failure))), failure);
    }
}

TEST(WorkerMessages, ResultsKeepEveryByteOfTheirPaths) {
    ToolResult result;
    result.outputs = {FileUrl("/tmp/caf\xE9 \xFF.jpg"), FileUrl("/tmp/plain.jpg")};
    result.qr.emplace_back("code.png", 2, "text ü");
    result.notices = {"Transparency was filled with white."};
    result.failures.push_back({FileUrl("/tmp/\x80.png"), "This image is damaged.", std::nullopt, "Try again."});
    EXPECT_EQ(worker::resultOf(carried(worker::result(result))), result);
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
    details.startMicroseconds = 100000;
    EXPECT_EQ(worker::detailsOf(carried(worker::details(details))), details);

    EditorLoadResult load{{std::string("\x89PNG\0\x01", 6)}, details, {0.5, 1.0}, 640, 360, FileUrl("/tmp/p.mkv")};
    const EditorLoadResult back = worker::loadResultOf(carried(worker::loadResult(load)));
    EXPECT_EQ(back.pictures, load.pictures);
    EXPECT_EQ(back.media, load.media);
    EXPECT_EQ(back.waveform, load.waveform);
    EXPECT_EQ(back.playbackFile, load.playbackFile);
}

TEST(WorkerMessages, APictureMustFillTheRowsItStates) {
    EnginePicture picture{2, 2, 8, std::string(16, '\x7F'), 3};
    const EnginePicture back = worker::pictureOf(carried(worker::picture(picture)));
    EXPECT_EQ(back.pixels, picture.pixels);
    EXPECT_EQ(back.pageCount, 3);
    picture.pixels.resize(15);
    EXPECT_THROW(worker::pictureOf(carried(worker::picture(picture))), JsonDecodingError);
}

}  // namespace
}  // namespace tamarindle
