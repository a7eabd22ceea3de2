/*
 * Feeds hand-written ffprobe JSON to the probe types and checks what they make of it, with most of
 * the weight on missing, mistyped and malformed values. Parsing happens on construction, so a test
 * builds a MediaProbe or MediaStream from JSON and then reads its fields or asks its queries. The
 * tests share no state. The tables pin fallback order and parsing quirks that callers may rely on,
 * so a changed expectation means changed behaviour for real files.
 */
#include "engines/media/MediaProbe.h"

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

using nlohmann::json;

// Taking json by value lets callers pass a braced list of key and value pairs, which
// nlohmann::json turns into an object.
MediaStream stream(json object) { return MediaStream(object); }

TEST(MediaProbe, MissingOrMisshapenKeysGiveNeutralValues) {
    for (const json& input : {json::object(), json::parse(R"j({"streams": 5, "format": [], "chapters": {}})j"),
                              json::parse(R"j({"streams": [{"codec_type": "audio"}, 3]})j"), json::array()}) {
        SCOPED_TRACE(input.dump());
        const MediaProbe probe(input);
        // The third input holds a valid audio entry beside the number 3. One element that is not
        // an object empties the whole list, so the audio entry is dropped with it.
        EXPECT_TRUE(probe.streams.empty());
        EXPECT_EQ(probe.duration, 0);
        EXPECT_EQ(probe.formatName, "");
        EXPECT_TRUE(probe.formatTags.empty());
        EXPECT_EQ(probe.chapterCount, 0);
        EXPECT_FALSE(probe.firstVideoStream());
        EXPECT_TRUE(probe.audioStreams().empty());
        EXPECT_FALSE(probe.chosenAudioStream(1));
        EXPECT_TRUE(probe.subtitleStreams().empty());
        EXPECT_FALSE(probe.coverArtStream());
        EXPECT_FALSE(probe.isMP4Family());
    }
    const MediaStream empty = stream(json::object());
    EXPECT_EQ(empty, MediaStream());
}

TEST(MediaProbe, ReadsARealisticProbe) {
    const MediaProbe probe(json::parse(R"j({
      "streams": [
        {"index": 0, "codec_name": "h264", "codec_type": "video", "profile": "High", "width": 1920, "height": 1080,
         "pix_fmt": "yuv420p", "color_range": "tv", "color_space": "bt709", "color_transfer": "unknown",
         "color_primaries": "bt709", "field_order": "progressive", "sample_aspect_ratio": "64:45",
         "r_frame_rate": "30000/1001", "avg_frame_rate": "30000/1001", "bits_per_raw_sample": "8",
         "duration": "10.010000", "bit_rate": "4000000", "disposition": {"default": 1, "attached_pic": 0},
         "side_data_list": [{"side_data_type": "Display Matrix", "rotation": -90}],
         "tags": {"Language": "und", "HANDLER_NAME": "VideoHandler", "rotate": 90}},
        {"index": 1, "codec_name": "aac", "codec_type": "audio", "sample_fmt": "fltp", "sample_rate": "48000",
         "channels": 6, "channel_layout": "5.1(side)", "bit_rate": "-5", "duration": "N/A",
         "disposition": {"default": 0}},
        {"index": 2, "codec_name": "mjpeg", "codec_type": "video", "disposition": {"attached_pic": 1}},
        {"index": 3, "codec_name": "subrip", "codec_type": "subtitle"},
        {"index": 4, "codec_name": "bin_data", "codec_type": "data"}
      ],
      "format": {"format_name": "mov,mp4,m4a,3gp,3g2,mj2", "duration": "10.027000",
                 "tags": {"major_brand": "isom", "creation_time": "2024-01-02T03:04:05.000000Z", "track": 3}},
      "chapters": [
        {"start_time": "0.000000", "end_time": "5.000000", "tags": {"title": "One"}},
        {"start_time": "5.000000", "end_time": "N/A"},
        {"start_time": "7.5", "end_time": "6"}
      ]
    })j"));

    ASSERT_EQ(probe.streams.size(), 5u);
    EXPECT_DOUBLE_EQ(probe.duration, 10.027);
    EXPECT_TRUE(probe.isMP4Family());
    // The numeric "track" tag is left out because tag values must be JSON strings.
    EXPECT_EQ(probe.formatTags, (std::map<std::string, std::string>{
                                    {"major_brand", "isom"}, {"creation_time", "2024-01-02T03:04:05.000000Z"}}));
    // The count covers the raw list, while the parsed chapters leave out the second entry, whose
    // "N/A" end cannot be read. The third stays although it ends at 6, before its start at 7.5, so
    // users of a chapter cannot assume that the end follows the start.
    EXPECT_EQ(probe.chapterCount, 3);
    EXPECT_EQ(probe.chapters, (std::vector<MediaChapter>{{0, 5, "One"}, {7.5, 6, ""}}));

    const MediaStream& video = probe.streams[0];
    EXPECT_EQ(video.type, "video");
    EXPECT_EQ(video.codec, "h264");
    EXPECT_TRUE(video.isDefault);
    EXPECT_FALSE(video.attachedPicture);
    EXPECT_EQ(video.profile, "High");
    // The word "unknown" reads as empty, the same as a missing key.
    EXPECT_EQ(video.colorTransfer, "");
    EXPECT_EQ(video.colorPrimaries, "bt709");
    EXPECT_EQ(video.bitsPerRawSample, 8);
    EXPECT_EQ(video.width, 1920);
    EXPECT_EQ(video.height, 1080);
    EXPECT_EQ(video.sampleAspect, std::make_pair(std::int64_t(64), std::int64_t(45)));
    EXPECT_EQ(video.fieldOrder, "progressive");
    EXPECT_DOUBLE_EQ(video.frameRate, 30000.0 / 1001);
    // The rotation comes from the side data (-90), not from the "rotate" tag (90), which is a
    // number and so is missing from the tags as well.
    EXPECT_EQ(video.rotation, -90);
    EXPECT_DOUBLE_EQ(video.duration, 10.01);
    EXPECT_EQ(video.bitRate, 4000000);
    // Tag keys are lowercased so that lookups need not care how a file spells them; the values
    // keep their case.
    EXPECT_EQ(video.tags, (std::map<std::string, std::string>{{"language", "und"}, {"handler_name", "VideoHandler"}}));
    EXPECT_FALSE(video.needsHighBitDepth());

    const MediaStream& audio = probe.streams[1];
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channels, 6);
    // The low-frequency channel of 5.1 is not counted: 6 - 1 = 5.
    EXPECT_EQ(audio.mainChannelCount(), 5);
    // A negative bit rate becomes 0, the same value as an unreadable one.
    EXPECT_EQ(audio.bitRate, 0);
    EXPECT_EQ(audio.duration, 0);

    // Streams 0 and 2 are both of type video; the attached_pic flag is what sends the second to
    // the cover query instead of this one.
    EXPECT_EQ(probe.firstVideoStream()->index, 0);
    EXPECT_EQ(probe.coverArtStream()->index, 2);
    ASSERT_EQ(probe.audioStreams().size(), 1u);
    ASSERT_EQ(probe.subtitleStreams().size(), 1u);
    EXPECT_EQ(probe.subtitleStreams()[0].index, 3);
}

TEST(MediaProbe, AnAudioFileWithACoverHasNoVideoStream) {
    const MediaProbe probe(json::parse(R"j({"streams": [
        {"index": 0, "codec_type": "audio", "codec_name": "mp3"},
        {"index": 1, "codec_type": "video", "codec_name": "bmp", "disposition": {"attached_pic": 1}},
        {"index": 2, "codec_type": "video", "codec_name": "mjpeg", "disposition": {"attached_pic": 1}}]})j"));
    EXPECT_FALSE(probe.firstVideoStream());
    ASSERT_TRUE(probe.coverArtStream());
    // The codec matters as well as the flag: the bmp picture at index 1 is passed over for the
    // mjpeg one at index 2, and a gif cover on its own gives no cover at all.
    EXPECT_EQ(probe.coverArtStream()->index, 2);

    const MediaProbe gifCover(json::parse(R"j({"streams": [
        {"index": 0, "codec_type": "video", "codec_name": "gif", "disposition": {"attached_pic": 1}}]})j"));
    EXPECT_FALSE(gifCover.coverArtStream());
}

TEST(MediaProbe, DurationComesFromTheFormatThenTheFirstVideoStream) {
    struct Case {
        const char* json;
        double duration;
    };
    // A format duration given as text settles the matter even when it is unreadable, whereas a
    // JSON number counts as absent and lets the video stream answer. That fallback takes the first
    // stream of type video, attached picture or not (4.25), and does not move on to the second
    // when the first is unreadable. Text must be a number from end to end, so " 5" and "5s" give
    // 0. A negative format duration passes through, unlike a stream's own.
    const Case cases[] = {
        {R"j({"format": {"duration": "12.5"}, "streams": [{"codec_type": "video", "duration": "3"}]})j", 12.5},
        // A format duration that cannot be read does not fall back.
        {R"j({"format": {"duration": "N/A"}, "streams": [{"codec_type": "video", "duration": "3"}]})j", 0},
        {R"j({"format": {"duration": 12.5}, "streams": [{"codec_type": "video", "duration": "3"}]})j", 3},
        {R"j({"streams": [{"codec_type": "audio", "duration": "9"},
                         {"codec_type": "video", "duration": "4.25", "disposition": {"attached_pic": 1}},
                         {"codec_type": "video", "duration": "8"}]})j",
         4.25},
        {R"j({"streams": [{"codec_type": "video", "duration": 4}, {"codec_type": "video", "duration": "8"}]})j", 0},
        {R"j({"format": {"duration": " 5"}})j", 0},
        {R"j({"format": {"duration": "5s"}})j", 0},
        {R"j({"format": {"duration": "-2.5"}})j", -2.5},
        {R"j({"format": {"duration": "+1e1"}})j", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(MediaProbe(json::parse(c.json)).duration, c.duration);
    }
}

TEST(MediaProbe, StreamValueReaders) {
    // Frame rates: average first, nominal otherwise, nothing outside 0...1000.
    struct Rate {
        const char* average;
        const char* nominal;
        double frameRate;
        double nominalFrameRate;
    };
    // Parts that are not numbers are skipped, so "/25" gives 25 and "x/2" gives 2, while "1/2/3"
    // gives its first number, 1. A zero denominator, a negative rate or one above 1000 gives 0,
    // and 1000 itself is still accepted. When the average gives 0 the nominal rate stands in:
    // "-25/1" with "25/1" reads as 25.
    const Rate rates[] = {
        {"0/0", "25/1", 25, 25},     {"30000/1001", "0/0", 30000.0 / 1001, 0},
        {"90000/1", "0/0", 0, 0},    {"24/0", "1/2/3", 1, 1},
        {"/25", "abc", 25, 0},       {"1000/1", "N/A", 1000, 0},
        {"x/2", "", 2, 0},           {"-25/1", "25/1", 25, 25},
    };
    for (const Rate& r : rates) {
        SCOPED_TRACE(std::string(r.average) + " " + r.nominal);
        const MediaStream s = stream({{"avg_frame_rate", r.average}, {"r_frame_rate", r.nominal}});
        EXPECT_DOUBLE_EQ(s.frameRate, r.frameRate);
        EXPECT_DOUBLE_EQ(s.nominalFrameRate, r.nominalFrameRate);
    }

    // Sample aspect ratios.
    for (auto [text, expected] : std::vector<std::pair<json, std::pair<std::int64_t, std::int64_t>>>{
             {"64:45", {64, 45}}, {"N/A", {0, 0}}, {"0:1", {0, 0}}, {"1", {0, 0}}, {"4::3", {4, 3}},
             {"4:x:3", {4, 3}}, {"1:2:3", {0, 0}}, {16, {0, 0}}}) {
        SCOPED_TRACE(text.dump());
        // Parts that are not numbers are skipped here too, so "4:x:3" gives 4 and 3, but exactly
        // two numbers must remain: "1" and "1:2:3" give zeros. So does "0:1".
        EXPECT_EQ(stream({{"sample_aspect_ratio", text}}).sampleAspect, expected);
    }

    // Decimal integer texts: the whole text or nothing.
    for (auto [text, expected] : std::vector<std::pair<json, std::int64_t>>{
             {"44100", 44100}, {"+8", 8}, {"-3", -3}, {"", 0}, {"12a", 0}, {" 1", 0},
             {"99999999999999999999", 0}, {48000, 0}}) {
        SCOPED_TRACE(text.dump());
        // This field must be JSON text: the number 48000 gives 0. Text too large for 64 bits also
        // gives 0 rather than a clamped value, while a sign is accepted and "-3" stays negative.
        EXPECT_EQ(stream({{"sample_rate", text}}).sampleRate, expected);
    }

    // JSON numbers read as integers only when whole.
    for (auto [value, expected] : std::vector<std::pair<json, std::int64_t>>{
             {json(2), 2}, {json(2.0), 2}, {json(2.5), 0}, {json("2"), 0}, {json(18446744073709551615ull), 0}}) {
        SCOPED_TRACE(value.dump());
        // The channel count works the other way round and must be a JSON number, so "2" gives 0.
        // The largest unsigned 64-bit value does not fit the signed result and gives 0 instead of
        // wrapping to -1.
        EXPECT_EQ(stream({{"channels", value}}).channels, expected);
    }
    // Any non-zero number here sets the flag, as 2 does, but text does not, even "1".
    EXPECT_TRUE(stream({{"disposition", {{"attached_pic", 2}}}}).attachedPicture);
    EXPECT_FALSE(stream({{"disposition", {{"attached_pic", "1"}}}}).attachedPicture);

    // Rotation: the first side-data entry holding a whole number.
    EXPECT_EQ(stream(json::parse(R"j({"side_data_list": [{"rotation": "90"}, {"rotation": 180}, {"rotation": 90}]})j"))
                  .rotation,
              180);
    // The stray 5 makes the whole side-data list unusable, so the 90 before it is not taken.
    EXPECT_EQ(stream(json::parse(R"j({"side_data_list": [{"rotation": 90}, 5]})j")).rotation, 0);
}

TEST(MediaProbe, StreamDurationFallsBackToTheMatroskaTag) {
    struct Case {
        const char* json;
        double duration;
    };
    // The stream's own duration wins when it is above zero; otherwise the tag is read as hours,
    // minutes and seconds. For example, "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5. Empty parts
    // are skipped, so "::90::" is 90 seconds. Negative and infinite durations become 0.
    const Case cases[] = {
        {R"j({"duration": "2.5", "tags": {"DURATION": "01:00:00.000000000"}})j", 2.5},
        {R"j({"tags": {"DURATION": "01:02:03.500000000"}})j", 3723.5},
        {R"j({"duration": "0", "tags": {"DURATION": "00:03:25.123000000"}})j", 205.123},
        {R"j({"duration": "N/A", "tags": {"duration": "ab:cd"}})j", 0},
        {R"j({"tags": {"DURATION": "no digits"}})j", 0},
        {R"j({"tags": {"DURATION": "::90::"}})j", 90},
        {R"j({"duration": "-4"})j", 0},
        {R"j({"duration": "-0.0"})j", 0},
        {R"j({"duration": "inf"})j", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const MediaStream s = stream(json::parse(c.json));
        EXPECT_DOUBLE_EQ(s.duration, c.duration);
        // Negative zero compares equal to zero, so the check above would let "-0.0" through; its
        // sign needs a test of its own.
        EXPECT_FALSE(std::signbit(s.duration));
    }
}

TEST(MediaProbe, ChosenAudioStream) {
    // Builds one video stream and two audio streams, at indexes 0, 1 and 2; the argument decides
    // whether the second audio stream is marked as default.
    auto probeWith = [](bool secondIsDefault) {
        json streams = json::array();
        streams.push_back({{"index", 0}, {"codec_type", "video"}});
        streams.push_back({{"index", 1}, {"codec_type", "audio"}});
        streams.push_back(
            {{"index", 2}, {"codec_type", "audio"}, {"disposition", {{"default", secondIsDefault ? 1 : 0}}}});
        return MediaProbe(json{{"streams", streams}});
    };
    // Index 3 does not exist, so the default audio stream is chosen; with no default, as in the
    // next check, the first audio stream is.
    EXPECT_EQ(probeWith(true).chosenAudioStream(3)->index, 2);
    EXPECT_EQ(probeWith(false).chosenAudioStream(3)->index, 1);
    EXPECT_EQ(probeWith(true).chosenAudioStream(std::nullopt)->index, 2);
    EXPECT_EQ(probeWith(true).chosenAudioStream(1)->index, 1);
    EXPECT_EQ(probeWith(true).chosenAudioStream(0)->index, 2);  // stream 0 is the video
}

TEST(MediaProbe, GaplessDuration) {
    auto probeWithTag = [](const char* tag) {
        return MediaProbe(json{{"format", {{"tags", {{"iTunSMPB", tag}}}}}});
    };
    const MediaStream audio = stream({{"sample_rate", "44100"}, {"duration", "94.0"}});
    struct Case {
        const char* tag;
        std::optional<double> expected;
    };
    // The fourth word of the tag is a hexadecimal sample count: 3F31F6 is 4141558, and divided by
    // 44100 that is about 93.913 s. A plus sign and lowercase digits are accepted. A count that is
    // zero, negative, prefixed with 0x, wider than 64 bits or missing falls back to the stream's
    // own 94 seconds.
    const Case cases[] = {
        {" 00000000 00000840 000001C0 00000000003F31F6 00000000 00000000", 4141558.0 / 44100},
        {"0 0 0 +3f31f6", 4141558.0 / 44100},
        {" 00000000 00000840 000001C0 0000000000000000", 94.0},
        {"0 0 0 0x10", 94.0},
        {"0 0 0 -10", 94.0},
        {"0 0 0 +", 94.0},
        {"0 0 0 1FFFFFFFFFFFFFFFF", 94.0},
        {"0 0", 94.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(probeWithTag(c.tag).gaplessDuration(audio), c.expected);
    }
    EXPECT_NEAR(*probeWithTag(cases[0].tag).gaplessDuration(audio), 93.91287981859, 1e-9);
    // Without a sample rate the count cannot be turned into seconds, so the stream's duration is
    // returned. With neither, as in the next check, the result is empty rather than 0.
    EXPECT_EQ(probeWithTag(cases[0].tag).gaplessDuration(stream({{"duration", "3"}})), 3.0);
    EXPECT_EQ(MediaProbe().gaplessDuration(MediaStream()), std::nullopt);
}

TEST(MediaProbe, StreamQueries) {
    struct Channels {
        const char* layout;
        int channels;
        std::int64_t main;
    };
    for (const Channels& c : {Channels{"5.1(side)", 6, 5}, Channels{"stereo", 2, 2}, Channels{"7.1", 8, 7},
                              Channels{"", 0, 1}, Channels{"2.1", 3, 2}, Channels{"3.0(back)", 3, 3},
                              Channels{"FL+FR+LFE", 3, 2}, Channels{"mono", 1, 1}, Channels{"LFE", 1, 1}}) {
        SCOPED_TRACE(c.layout);
        // Low-frequency channels are subtracted from the total, whether the layout names them
        // after the point ("7.1": 8 - 1 = 7) or as "LFE" in a list (3 - 1 = 2). The result does
        // not drop below 1, which covers a lone "LFE" and a stream with no layout and 0 channels.
        EXPECT_EQ(stream({{"channel_layout", c.layout}, {"channels", c.channels}}).mainChannelCount(), c.main);
    }

    struct Depth {
        json stream;
        bool high;
    };
    const Depth depths[] = {
        {{{"pix_fmt", "yuv420p10le"}}, true},
        {{{"pix_fmt", "yuv420p"}, {"bits_per_raw_sample", "8"}, {"color_transfer", "bt709"}}, false},
        {{{"pix_fmt", "yuv420p"}, {"color_transfer", "arib-std-b67"}}, true},
        {{{"pix_fmt", "yuv420p"}, {"color_transfer", "smpte2084"}}, true},
        {{{"pix_fmt", "gray16le"}}, true},
        {{{"pix_fmt", "yuv420p"}, {"bits_per_raw_sample", "12"}}, true},
        {{{"pix_fmt", "rgb24"}}, false},
    };
    for (const Depth& d : depths) {
        SCOPED_TRACE(d.stream.dump());
        // Any one sign is enough: the pixel format, more than 8 raw bits, or an HDR transfer
        // (arib-std-b67 or smpte2084) even on the 8-bit yuv420p.
        EXPECT_EQ(stream(d.stream).needsHighBitDepth(), d.high);
    }
}

TEST(MediaProbe, Chapters) {
    EXPECT_EQ(parseChapter(json::parse(R"j({"start_time": "1.5", "end_time": "3", "tags": {"title": "Intro"}})j")),
              (MediaChapter{1.5, 3, "Intro"}));
    // Both times must be JSON text holding a finite number, or there is no chapter; "N/A", a bare
    // 1.5 and "nan" each fail. A title of the wrong type costs just the title, and the chapter is
    // kept.
    EXPECT_EQ(parseChapter(json::parse(R"j({"start_time": "1.5", "end_time": "N/A"})j")), std::nullopt);
    EXPECT_EQ(parseChapter(json::parse(R"j({"start_time": 1.5, "end_time": "3"})j")), std::nullopt);
    EXPECT_EQ(parseChapter(json::parse(R"j({"start_time": "nan", "end_time": "3"})j")), std::nullopt);
    EXPECT_EQ(parseChapter(json::parse(R"j({"start_time": "0", "end_time": "3", "tags": {"title": 7}})j")),
              (MediaChapter{0, 3, ""}));

    // A list with an element that is not an object holds no chapters, though
    // every element is counted.
    const MediaProbe mixed(json::parse(R"j({"chapters": [{"start_time": "0", "end_time": "1"}, 5]})j"));
    EXPECT_EQ(mixed.chapterCount, 2);
    EXPECT_TRUE(mixed.chapters.empty());
}

}  // namespace
}  // namespace tamarindle
