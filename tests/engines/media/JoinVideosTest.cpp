/*
 * Runs the joinVideos job in two ways. With fake helpers, probes are answered from JSON built here
 * and the ffmpeg call is only recorded, so its filter graph can be split into entries and compared
 * as text, and refusals can be shown to start no ffmpeg. With real helpers, short generated clips
 * are joined, then probed and decoded to confirm length, frame count, sound and colour tags. The
 * expected graph gives each clip a picture entry and, where the join has sound, an audio entry,
 * followed by one concat and one entry that sets the colour tags.
 */
#include <algorithm>
#include <cctype>
#include <iterator>

#include <gtest/gtest.h>

#include "core/ProcessCancellation.h"
#include "engines/media/HDRToneMap.h"
#include "tests/engines/media/MediaTestSupport.h"

// The join-videos tool: the command line it builds for clips of every kind,
// and real joins read back with ffprobe.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeHelpers;
using test::TempDir;
using Words = std::vector<std::string>;

// Describes a plain 25 fps SDR stream of 10 seconds in the shape of ffprobe's JSON, where rates
// and durations are strings. The fields in extra are merged last, so they replace a default of the
// same name or add a new field; a nested object is replaced whole.
json videoStream(std::int64_t index, std::int64_t width, std::int64_t height, const json& extra = json::object()) {
    json stream = {{"index", index},         {"codec_type", "video"},    {"codec_name", "h264"},
                   {"pix_fmt", "yuv420p"},   {"width", width},           {"height", height},
                   {"r_frame_rate", "25/1"}, {"avg_frame_rate", "25/1"}, {"duration", "10.000000"}};
    stream.update(extra);
    return stream;
}

// The layout follows from the channel count: 1 is mono, 2 is stereo and anything else is labelled
// 5.1, so a count other than 6 needs its own channel_layout in extra.
json audioStream(std::int64_t index, std::int64_t channels, const std::string& rate = "48000",
                 const json& extra = json::object()) {
    json stream = {{"index", index},       {"codec_type", "audio"},   {"codec_name", "aac"},
                   {"channels", channels}, {"sample_rate", rate},     {"duration", "10.000000"},
                   {"channel_layout", channels == 1 ? "mono" : channels == 2 ? "stereo" : "5.1"}};
    stream.update(extra);
    return stream;
}

// The container's length stays at 10 seconds whatever the streams say. A test that gives a stream
// another duration therefore shows which of the two the join goes by.
json clip(const std::vector<json>& streams) {
    return {{"format", {{"duration", "10.000000"}}}, {"streams", streams}};
}

// Meant as the extra argument of videoStream. It sets no color_range, and the graph is then
// expected to treat the clip as limited range.
const json hlg = {{"pix_fmt", "yuv420p10le"},
                  {"color_transfer", "arib-std-b67"},
                  {"color_primaries", "bt2020"},
                  {"color_space", "bt2020nc"}};

// The filters that every clip's picture ends with.
std::string commonVideoTail(const std::string& canvas, const std::string& length) {
    // Holding the last frame for the full length and then trimming to that length makes a short
    // picture longer and cuts a long one, so either way the clip ends exactly where its audio
    // does. The 1/120000 time base holds common frame times as whole ticks: 4800 at 25 fps, 5000
    // at 24 fps and 4004 at 30000/1001 fps.
    return "setsar=1,pad=" + canvas + ":(ow-iw)/2:(oh-ih)/2:black,setpts=PTS-STARTPTS,settb=1/120000,"
           "tpad=stop_mode=clone:stop_duration=" +
           length + ",trim=duration=" + length + ",setpts=PTS-STARTPTS";
}

// The index is the stream's position in its file, not its position among the audio tracks. apad
// adds silence without end, so the atrim behind it is what stops the entry at the clip's length.
std::string plainAudioEntry(int i, int index, const std::string& length = "10.000000") {
    return "[" + std::to_string(i) + ":" + std::to_string(index) +
           "]asetpts=PTS-STARTPTS,aformat=sample_rates=48000:channel_layouts=stereo,apad,atrim=duration=" + length +
           ",asetpts=PTS-STARTPTS[a" + std::to_string(i) + "]";
}

// One join's command line taken apart: the inputs (paths as file names),
// the filter graph's entries and the words after it (without the output).
struct JoinCall {
    std::string inputs;
    Words entries;
    std::string tail;
};

// Takes the words by value because the output path is removed from them. A command without a
// filter graph is reported as a failure and gives an empty result, so the caller's comparisons
// fail instead of reading past the end.
JoinCall splitCall(Words words, const fs::path& output) {
    JoinCall call;
    EXPECT_EQ(words.back(), output.string());
    words.pop_back();
    const auto graph = std::find(words.begin(), words.end(), "-filter_complex");
    if (graph == words.end() || graph + 1 == words.end()) {
        ADD_FAILURE() << "no filter graph in " << test::joined(words);
        return call;
    }
    Words inputs(words.begin(), graph);
    // Starts at 1 because each word is judged by the one before it. Keeping just the file name
    // leaves the temporary folder out of the expected text.
    for (std::size_t i = 1; i < inputs.size(); ++i)
        if (inputs[i - 1] == "-i") inputs[i] = fs::path(inputs[i]).filename().string();
    call.inputs = test::joined(inputs);
    std::string_view text = *(graph + 1);
    // Splits at every semicolon. Each round drops the text up to and including the one found, so
    // what is left after the loop is the last entry: two semicolons give three entries.
    for (std::size_t at; (at = text.find(';')) != std::string_view::npos; text.remove_prefix(at + 1))
        call.entries.emplace_back(text.substr(0, at));
    call.entries.emplace_back(text);
    call.tail = test::joined(Words(graph + 2, words.end()));
    return call;
}

// Whether the graph entry is a clip's picture: it ends in "[v<number>]".
bool isVideoEntry(const std::string& entry) {
    // The last bracket is the output label; the first would be the input, as in "[1:0]". The digit
    // test tells a picture's "[v1]" from the "[vout]" that ends the colour entry, and the size
    // test before it keeps the index in range.
    const std::size_t label = entry.rfind('[');
    return label != std::string::npos && entry.compare(label, 2, "[v") == 0 && label + 2 < entry.size() &&
           std::isdigit(static_cast<unsigned char>(entry[label + 2]));
}

// "W:H" of the scale filter of each clip's picture, and of the canvas.
std::pair<Words, std::string> fittedSizes(const Words& entries) {
    Words sizes;
    std::string canvas;
    for (const std::string& entry : entries) {
        if (!isVideoEntry(entry)) continue;
        // A tone-mapped picture has two scale filters, and the first only names the input colours,
        // so the search runs from the end to find the one that sets the size.
        const std::size_t scale = entry.rfind("scale=");
        // Searched from the front because "tpad=" also contains "pad=" and comes later in the
        // entry.
        const std::size_t pad = entry.find("pad=");
        if (scale == std::string::npos || pad == std::string::npos) continue;
        // Skips the six characters of "scale=" and stops at ":flags", so
        // "scale=608:1080:flags=lanczos" gives "608:1080".
        sizes.push_back(entry.substr(scale + 6, entry.find(":flags", scale) - scale - 6));
        // Each picture overwrites the canvas, so the value returned is that of the last clip.
        canvas = entry.substr(pad + 4, entry.find(":(", pad) - pad - 4);
    }
    return {sizes, canvas};
}

// One join with its probe answers and the parts of the command expected from it. Clips are listed
// in join order, and sizes holds one entry for each of them: the size of the picture itself,
// before black bars are added.
struct ArgumentCase {
    const char* name;
    std::vector<std::pair<std::string, json>> clips;
    std::string inputs;
    Words sizes;
    std::string canvas;
    // The audio entries in order, then the concat entry and the last one.
    Words audioAndConcat;
    std::string tail;
    Words notices;
};

// Leaves out -g, which depends on the frame rate. The cases add about two seconds of frames at the
// first clip's rate: 50 for 25 fps, 48 for 24 fps and 60 for 30000/1001 fps.
const std::string x264 = "-fps_mode:v vfr -c:v libx264 -preset medium -pix_fmt yuv420p -tag:v avc1 -crf 24";
const std::string aac256 = "-map [vout] -map [aout] -c:a aac -b:a 256k " + x264;
const std::string sdrOut = "[joined]setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv[vout]";

// Kept as a function so that the same table can run a second time under a locale that writes
// decimals with a comma. Durations such as 10.000000 must keep their point there, because a comma
// separates filters in the graph.
void checkJoinArguments() {
    const json landscape = clip({videoStream(0, 1920, 1080), audioStream(1, 2)});
    // concat reads its inputs clip by clip, picture before sound, so the order of the labels
    // decides both the order of the clips and which sound goes with which picture.
    const std::string concat2 = "[v0][a0][v1][a1]concat=n=2:v=1:a=1[joined][aout]";
    // The size that follows is the canvas, which comes from the first clip after rotation, pixel
    // shape and the 3840 limit have been applied.
    const std::string shape = "Clips with a different shape were fitted inside the first clip’s ";
    // Fitted sizes keep the shape and round to an even number, which yuv420p needs. A 1080×1920
    // clip in a 1080-line canvas is 607.5 wide and becomes 608; 4096×2160 brought to 3840 is 2025
    // high and becomes 2026. Pixels of 4:3 turn 1440×1080 into 1920×1080, the same shape as the
    // canvas, so no notice is expected. The silent clip is filled for its video's 4 seconds, not
    // the container's 10. A track marked default is taken ahead of an earlier one.
    const ArgumentCase cases[] = {
        {"a portrait clip after a landscape one",
         {{"a.mp4", landscape}, {"b.mp4", clip({videoStream(0, 1080, 1920), audioStream(1, 2)})}},
         "-i a.mp4 -i b.mp4",
         {"1920:1080", "608:1080"},
         "1920:1080",
         {plainAudioEntry(0, 1), plainAudioEntry(1, 1), concat2, sdrOut},
         aac256 + " -g 50 -movflags +faststart",
         {shape + "1920\u00d71080 frame with black bars."}},
        {"a 4K cinema frame is brought within 3840",
         {{"a.mkv", clip({videoStream(0, 4096, 2160, {{"codec_name", "av1"}, {"avg_frame_rate", "24/1"}}),
                          audioStream(1, 2)})},
          {"b.mp4", landscape}},
         "-c:v libdav1d -i a.mkv -i b.mp4",
         {"3840:2026", "3602:2026"},
         "3840:2026",
         {plainAudioEntry(0, 1), plainAudioEntry(1, 1), concat2, sdrOut},
         aac256 + " -g 48 -movflags +faststart",
         {shape + "3840\u00d72026 frame with black bars."}},
        {"a rotated first clip and a stretched second",
         {{"a.mp4", clip({videoStream(0, 1920, 1080, {{"side_data_list", {{{"rotation", -90}}}}}), audioStream(1, 2)})},
          {"b.mp4", clip({videoStream(0, 1440, 1080, {{"sample_aspect_ratio", "4:3"}}), audioStream(1, 2)})}},
         "-i a.mp4 -i b.mp4",
         {"1080:1920", "1080:608"},
         "1080:1920",
         {plainAudioEntry(0, 1), plainAudioEntry(1, 1), concat2, sdrOut},
         aac256 + " -g 50 -movflags +faststart",
         {shape + "1080\u00d71920 frame with black bars."}},
        {"stretched pixels make the same shape",
         {{"a.mp4", clip({videoStream(0, 1440, 1080, {{"sample_aspect_ratio", "4:3"}}), audioStream(1, 2)})},
          {"b.mp4", landscape}},
         "-i a.mp4 -i b.mp4",
         {"1920:1080", "1920:1080"},
         "1920:1080",
         {plainAudioEntry(0, 1), plainAudioEntry(1, 1), concat2, sdrOut},
         aac256 + " -g 50 -movflags +faststart",
         {}},
        {"44.1 kHz joined with 48 kHz",
         {{"a.mp4", clip({videoStream(0, 1920, 1080), audioStream(1, 2, "44100")})}, {"b.mp4", landscape}},
         "-i a.mp4 -i b.mp4",
         {"1920:1080", "1920:1080"},
         "1920:1080",
         {"[0:1]asetpts=PTS-STARTPTS," + resamplerFilter(48000) +
              ",aformat=sample_rates=48000:channel_layouts=stereo,apad,atrim=duration=10.000000,"
              "asetpts=PTS-STARTPTS[a0]",
          plainAudioEntry(1, 1), concat2, sdrOut},
         aac256 + " -g 50 -movflags +faststart",
         {}},
        {"mono, 5.1 and a silent clip between",
         {{"a.mp4", clip({videoStream(0, 1920, 1080), audioStream(1, 1)})},
          {"b.mp4", clip({videoStream(0, 1920, 1080, {{"duration", "4.000000"}})})},
          {"c.mp4", clip({videoStream(0, 1920, 1080), audioStream(1, 6)})}},
         "-i a.mp4 -i b.mp4 -i c.mp4",
         {"1920:1080", "1920:1080", "1920:1080"},
         "1920:1080",
         {"[0:1]asetpts=PTS-STARTPTS,pan=stereo|c0=c0|c1=c0,aformat=sample_rates=48000:channel_layouts=stereo,apad,"
          "atrim=duration=10.000000,asetpts=PTS-STARTPTS[a0]",
          "anullsrc=r=48000:cl=stereo,atrim=duration=4.000000,asetpts=PTS-STARTPTS[a1]",
          "[2:1]asetpts=PTS-STARTPTS,aresample=ochl=stereo:rematrix_maxval=1,aformat=sample_rates=48000:"
          "channel_layouts=stereo,apad,atrim=duration=10.000000,asetpts=PTS-STARTPTS[a2]",
          "[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[joined][aout]", sdrOut},
         aac256 + " -g 50 -movflags +faststart",
         {}},
        {"mono clips keep mono at their rate",
         {{"a.mp4", clip({videoStream(0, 640, 480), audioStream(1, 1, "22050")})},
          {"b.mp4", clip({videoStream(0, 640, 480), audioStream(1, 1, "22050")})}},
         "-i a.mp4 -i b.mp4",
         {"640:480", "640:480"},
         "640:480",
         {"[0:1]asetpts=PTS-STARTPTS,aformat=sample_rates=22050:channel_layouts=mono,apad,atrim=duration=10.000000,"
          "asetpts=PTS-STARTPTS[a0]",
          "[1:1]asetpts=PTS-STARTPTS,aformat=sample_rates=22050:channel_layouts=mono,apad,atrim=duration=10.000000,"
          "asetpts=PTS-STARTPTS[a1]",
          concat2, sdrOut},
         "-map [vout] -map [aout] -c:a aac -b:a 128k " + x264 + " -g 50 -movflags +faststart",
         {}},
        {"audio that runs past the video, and extra tracks and subtitles",
         {{"a.mp4", clip({videoStream(0, 1920, 1080, {{"duration", "9.500000"}}), audioStream(1, 2),
                          audioStream(2, 2), {{"index", 3}, {"codec_type", "subtitle"}, {"codec_name", "mov_text"}}})},
          {"b.mkv", clip({videoStream(0, 1920, 1080), audioStream(1, 2, "48000", {{"codec_name", "opus"}})})},
          {"c.mp4", clip({videoStream(0, 1920, 1080), audioStream(1, 2), audioStream(2, 2, "48000",
                                                                                    {{"disposition",
                                                                                      {{"default", 1}}}})})}},
         "-i a.mp4 -i b.mkv -i c.mp4",
         {"1920:1080", "1920:1080", "1920:1080"},
         "1920:1080",
         {plainAudioEntry(0, 1), plainAudioEntry(1, 1), plainAudioEntry(2, 2),
          "[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[joined][aout]", sdrOut},
         aac256 + " -g 50 -movflags +faststart",
         {"Only each clip’s main audio track was joined; 2 other tracks were not included.",
          "The clips’ subtitles can’t be joined, so they were left out."}},
        {"no audio anywhere",
         {{"a.webm", clip({videoStream(0, 1280, 720, {{"codec_name", "vp9"}, {"avg_frame_rate", "30000/1001"}})})},
          {"b.mp4", clip({videoStream(0, 1280, 720)})}},
         "-i a.webm -i b.mp4",
         {"1280:720", "1280:720"},
         "1280:720",
         {"[v0][v1]concat=n=2:v=1:a=0[joined]", sdrOut},
         "-map [vout] " + x264 + " -g 60 -movflags +faststart",
         {}},
        {"two HLG clips stay HDR",
         {{"a.mov", clip({videoStream(0, 3840, 2160, hlg), audioStream(1, 2)})},
          {"b.mov", clip({videoStream(0, 3840, 2160, hlg), audioStream(1, 2)})}},
         "-i a.mov -i b.mov",
         {"3840:2160", "3840:2160"},
         "3840:2160",
         {plainAudioEntry(0, 1), plainAudioEntry(1, 1), concat2,
          "[joined]setparams=color_primaries=bt2020:color_trc=arib-std-b67:colorspace=bt2020nc:range=tv[vout]"},
         "-map [vout] -map [aout] -c:a aac -b:a 256k -fps_mode:v vfr -c:v libx265 -profile:v main10 -pix_fmt "
         "yuv420p10le -tag:v hvc1 -x265-params log-level=error -g 50 -color_primaries bt2020 -color_trc arib-std-b67 "
         "-colorspace bt2020nc -crf 28 -movflags +faststart",
         {}},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh helpers, so the recorded calls belong to this case alone.
        FakeHelpers fake;
        TempDir workspace;
        std::vector<fs::path> sources;
        for (const auto& [name, probe] : c.clips) {
            // Answers are stored under the bare file name. The clips are never created on disk;
            // the probe answer is what the job learns about them.
            fake.setProbe(name, probe);
            sources.push_back(workspace / name);
        }
        MediaToolJob job = test::makeJob(ToolKind::joinVideos, sources, workspace.path(), fake.runner());
        // The output path is already set when the job is made, before it runs.
        EXPECT_EQ(job.output, workspace / "output.mp4");

        const auto failure = test::failureOf([&] { job.run(); });

        ASSERT_FALSE(failure) << failure->errorDescription();
        const auto calls = fake.calls();
        // However many clips there are, the join is a single ffmpeg call. The check has to stop
        // the case because the first call is read next.
        ASSERT_EQ(calls.size(), 1u);
        const JoinCall call = splitCall(calls[0], job.output);
        EXPECT_EQ(call.inputs, c.inputs);
        const auto [sizes, canvas] = fittedSizes(call.entries);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(canvas, c.canvas);
        // Picture entries are taken out here, since their sizes are compared above and one is
        // checked in full by OneVideoEntryWhole. The order of the others is kept, which the
        // expected list relies on.
        Words rest;
        std::copy_if(call.entries.begin(), call.entries.end(), std::back_inserter(rest),
                     [](const std::string& entry) { return !isVideoEntry(entry); });
        EXPECT_EQ(rest, c.audioAndConcat);
        EXPECT_EQ(call.tail, c.tail);
        EXPECT_EQ(job.notices, c.notices);
    }
}

TEST(JoinVideos, Arguments) { checkJoinArguments(); }
TEST(JoinVideos, ArgumentsUnderADecimalComma) { test::underDecimalComma(checkJoinArguments); }

TEST(JoinVideos, OneVideoEntryWhole) {
    FakeHelpers fake;
    TempDir workspace;
    // A full-range, interlaced standard-definition clip without a declared
    // matrix, into a 720p frame: the audio runs a second past the video.
    fake.setProbe("a.mp4", clip({videoStream(0, 1280, 720), audioStream(1, 2)}));
    const json interlaced = {{"pix_fmt", "yuvj420p"}, {"field_order", "tt"}, {"duration", "9.000000"}};
    // With no pixel shape given, 720×576 counts as square pixels: 720 / 576 = 1.25, so a 720-line
    // frame makes the picture 900 wide. The 10 seconds of audio set the length, and the held last
    // frame covers the second that the 9-second video lacks.
    fake.setProbe("b.mp4", clip({videoStream(0, 720, 576, interlaced), audioStream(1, 2)}));
    MediaToolJob job = test::makeJob(ToolKind::joinVideos, {workspace / "a.mp4", workspace / "b.mp4"},
                                     workspace.path(), fake.runner());
    job.run();
    const JoinCall call = splitCall(fake.calls().at(0), job.output);
    // Two pictures, two sounds, the concat and the colour entry. Picture and sound alternate, so
    // the second clip's picture is at index 2.
    ASSERT_EQ(call.entries.size(), 6u);
    EXPECT_EQ(call.entries[2], "[1:0]bwdif=mode=send_frame:parity=auto:deint=interlaced,scale=900:720:flags=lanczos:"
                               "in_color_matrix=bt601:in_range=full:out_color_matrix=bt709:out_range=limited,"
                               "format=yuv420p," +
                                   commonVideoTail("1280:720", "10.000000") + "[v1]");
}

TEST(JoinVideos, HDRJoinedWithSDRIsToneMappedWithTablesOfItsOwn) {
    FakeHelpers fake;
    TempDir workspace;
    // None of these clips has audio, so the graph starts with one picture entry per clip and an
    // entry's index equals the clip's number.
    fake.setProbe("sdr.mp4", clip({videoStream(0, 1920, 1080)}));
    // The transfer alone is enough to make this clip HDR; no primaries or colour space are given.
    fake.setProbe("pq.mp4",
                  clip({videoStream(0, 1920, 1080, {{"color_transfer", "smpte2084"}, {"color_range", "pc"}})}));
    fake.setProbe("hlg.mp4", clip({videoStream(0, 1920, 1080, hlg)}));
    MediaToolJob job = test::makeJob(ToolKind::joinVideos,
                                     {workspace / "sdr.mp4", workspace / "pq.mp4", workspace / "hlg.mp4"},
                                     workspace.path(), fake.runner());
    job.run();

    EXPECT_EQ(job.notices, Words{"The HDR clips were tone-mapped to standard dynamic range so all clips match."});
    const JoinCall call = splitCall(fake.calls().at(0), job.output);
    ASSERT_EQ(call.entries.size(), 5u);
    // The PQ clip declares full range, which reaches the filter as pc. The HLG clip declares
    // nothing and falls back to tv.
    for (const auto& [i, range] : {std::pair<int, const char*>{1, "pc"}, {2, "tv"}}) {
        SCOPED_TRACE(i);
        // The table names are fixed, so each clip needs a folder of its own; in a shared one the
        // HLG tables would replace the PQ tables before ffmpeg reads them.
        const std::string folder = "tonemap-" + std::to_string(i);
        const std::string& entry = call.entries[std::size_t(i)];
        EXPECT_TRUE(entry.starts_with("[" + std::to_string(i) + ":0]scale=in_color_matrix=bt2020:in_range=" + range +
                                      ",format=gbrpf32le,lut1d=file=" + folder + "/" +
                                      std::string(hdrDecodeTableName) + ",colorchannelmixer="))
            << entry;
        EXPECT_NE(entry.find(",lut1d=file=" + folder + "/" + std::string(hdrEncodeTableName) +
                             ",format=rgb24,scale=1920:1080:flags=lanczos:out_color_matrix=bt709:out_range=limited,"
                             "format=yuv420p,setsar=1,"),
                  std::string::npos)
            << entry;
        // The lookup tables lie where the graph names them, ffmpeg's working
        // folder being the workspace.
        EXPECT_TRUE(fs::is_regular_file(workspace / folder / hdrDecodeTableName));
        EXPECT_TRUE(fs::is_regular_file(workspace / folder / hdrEncodeTableName));
    }
    // The SDR clip needs no tables and so gets no folder.
    EXPECT_FALSE(fs::exists(workspace / "tonemap-0"));
    // Without sound in any clip, the audio map and codec are left out altogether.
    EXPECT_TRUE(call.tail.starts_with("-map [vout] " + x264 + " -g 50")) << call.tail;
}

TEST(JoinVideos, RefusesWhatCannotBeJoined) {
    FakeHelpers fake;
    TempDir workspace;
    fake.setProbe("good.mp4", clip({videoStream(0, 320, 180)}));
    // Its only picture is cover art, which doesn't count as a video track.
    fake.setProbe("cover.m4a",
                  clip({audioStream(0, 2), videoStream(1, 600, 600, {{"disposition", {{"attached_pic", 1}}}})}));
    fake.setProbe("empty.mp4", clip({videoStream(0, 0, 180)}));
    json still = clip({videoStream(0, 320, 180)});
    // The stream still claims 10 seconds, so it is the container's zero length that gets the clip
    // refused.
    still["format"]["duration"] = "0.000000";
    fake.setProbe("still.mp4", still);
    const std::string playable = "Every selected file must have a playable video track.";
    // The unusable clip stands second in two cases and first in one, so a check of just the first
    // clip would not pass.
    const std::pair<Words, std::string> cases[] = {
        {{"good.mp4"}, "Choose at least two videos."},
        {{"good.mp4", "cover.m4a"}, playable},
        {{"good.mp4", "empty.mp4"}, playable},
        {{"still.mp4", "good.mp4"}, playable},
    };
    for (const auto& [names, message] : cases) {
        SCOPED_TRACE(test::joined(names));
        std::vector<fs::path> sources;
        for (const std::string& name : names) sources.push_back(workspace / name);
        MediaToolJob job = test::makeJob(ToolKind::joinVideos, sources, workspace.path(), fake.runner());
        const auto failure = test::failureOf([&] { job.run(); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), ConversionFailure::Kind::invalid);
        EXPECT_EQ(failure->message(), message);
    }
    // Refusals come before any ffmpeg work, in every case above.
    EXPECT_TRUE(fake.calls().empty());

    // A cancelled job probes no clip.
    const auto token = ProcessCancellation::create();
    MediaToolJob job = test::makeJob(ToolKind::joinVideos, {workspace / "good.mp4", workspace / "good.mp4"},
                                     workspace.path(), fake.runner(token));
    // The helpers are shared with the refused joins, which have already probed clips, so the count
    // is taken just before cancelling and compared afterwards rather than with zero.
    const std::size_t probes = fake.probes().size();
    token->cancel();
    EXPECT_TRUE(test::failureOf([&] { job.run(); })->isCancelled());
    EXPECT_EQ(fake.probes().size(), probes);
}

// The clip's stream facts after a real run: frames counted by decoding.
struct ReadBack {
    MediaProbe probe;
    std::int64_t frames = 0;
};

ReadBack readBack(const fs::path& file) {
    const EngineRunner runner(test::realHelpers);
    InputAliases aliases;
    // With -count_frames ffprobe decodes the streams and reports nb_read_frames, so the number
    // doesn't rest on what the container claims.
    const std::string text = runner.run(runner.executable("ffprobe"),
                                        {"-v", "error", "-count_frames", "-show_format", "-show_streams", "-of",
                                         "json", aliases.alias(file.string())},
                                        file.parent_path());
    const json parsed = json::parse(text);
    ReadBack result{MediaProbe(parsed)};
    // A missing or unreadable count becomes 0 frames. With several video streams the last would
    // win.
    for (const json& stream : parsed["streams"])
        if (stream["codec_type"] == "video")
            result.frames = parseInteger(stream.value("nb_read_frames", "0")).value_or(0);
    return result;
}

// What a full decode of the file prints at the error level.
std::string decodeErrors(const fs::path& file) {
    const EngineRunner runner(test::realHelpers);
    InputAliases aliases;
    // The join's frames come at varying intervals: the null output's own
    // time base would round them onto one frame rate.
    return runner.run(runner.executable("ffmpeg"),
                      {"-nostdin", "-v", "error", "-i", aliases.alias(file.string()), "-enc_time_base:v", "-1", "-f",
                       "null", "-"},
                      file.parent_path(), std::nullopt, true);
}

TEST(JoinVideos, RealClipsOfEveryKind) {
    test::PercentFolder folder;
    // The three clips differ in container, codec, shape, frame rate and sound: stereo at 48 kHz,
    // mono at 44.1 kHz and none at all. The first one decides the frame of the join.
    const fs::path first = test::makeClip(
        folder / "first.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i",
                               "sine=duration=2:sample_rate=48000", "-ac", "2", "-c:v", "libx264", "-preset",
                               "ultrafast", "-c:a", "aac"});
    const fs::path second = test::makeClip(
        folder / "second.mkv", {"-f", "lavfi", "-i", "testsrc2=size=180x320:rate=30000/1001:duration=2", "-f",
                                "lavfi", "-i", "sine=duration=2:sample_rate=44100", "-ac", "1", "-c:v", "mpeg4",
                                "-c:a", "libmp3lame"});
    const fs::path third =
        test::makeClip(folder / "third.webm", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2", "-c:v",
                                               "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"});
    // Lengths and frame counts are measured from the finished clips rather than taken as 3 × 2
    // seconds, because audio encoders work in whole frames and can make a file slightly longer
    // than asked.
    double totalLength = 0;
    std::int64_t totalFrames = 0;
    for (const fs::path& source : {first, second, third}) {
        const ReadBack clip = readBack(source);
        // How long each clip lasts in the join: its container's length.
        totalLength += clip.probe.duration;
        totalFrames += clip.frames;
    }

    MediaToolJob job = test::makeJob(ToolKind::joinVideos, {first, second, third}, folder.workspace());
    job.run();

    const ReadBack joined = readBack(job.output);
    const auto video = joined.probe.firstVideoStream();
    // No particular track is asked for, so the probe's own choice is returned.
    const auto audio = joined.probe.chosenAudioStream(std::nullopt);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(joined.probe.streams.size(), 2u);
    EXPECT_NE(joined.probe.formatName.find("mp4"), std::string::npos);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 180);
    EXPECT_EQ(audio->codec, "aac");
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_NEAR(joined.probe.duration, totalLength, 0.05);
    // Measured apart from the container: if the silent third clip were not filled, the sound would
    // end about two seconds early.
    EXPECT_NEAR(audio->duration, totalLength, 0.05);
    // The clips hold about 50, 60 and 20 frames, 130 in all. Forcing the join to a steady 25 fps
    // would give about 150, far outside the tolerance, so this shows that each clip keeps its own
    // frame times.
    EXPECT_LE(std::abs(joined.frames - totalFrames), 3) << joined.frames << " frames of " << totalFrames;
    EXPECT_EQ(decodeErrors(job.output), "");
    // The portrait clip and the 4:3 clip share one notice, and the clip without sound adds none.
    EXPECT_EQ(job.notices,
              Words{"Clips with a different shape were fitted inside the first clip’s 320\u00d7180 frame with black "
                    "bars."});
}

TEST(JoinVideos, RealHLGClips) {
    test::PercentFolder folder;
    // The colour options tag the stream as HLG, and those tags are what the join has to recognise;
    // the test pattern itself is ordinary.
    const auto hlgClip = [&folder](const std::string& name) {
        return test::makeClip(folder / name,
                              {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1.5", "-c:v", "libx265",
                               "-preset", "ultrafast", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le",
                               "-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc"});
    };
    const fs::path one = hlgClip("one.mp4");
    const fs::path two = hlgClip("two.mp4");
    const fs::path sdr = test::makeClip(folder / "sdr.mp4", {"-f", "lavfi", "-i",
                                                             "testsrc2=size=160x120:rate=10:duration=1.5", "-c:v",
                                                             "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    struct Case {
        std::vector<fs::path> clips;
        std::string codec, profile, pixelFormat, transfer, primaries;
        Words notices;
    };
    // Two HLG clips stay 10-bit HEVC with their HLG tags. One SDR clip among them is enough to
    // bring the whole join down to 8-bit H.264, and the BT.709 tags are expected even though the
    // SDR source was made without naming any.
    const Case cases[] = {
        {{one, two}, "hevc", "Main 10", "yuv420p10le", "arib-std-b67", "bt2020", {}},
        {{one, sdr},
         "h264",
         "High",
         "yuv420p",
         "bt709",
         "bt709",
         {"The HDR clips were tone-mapped to standard dynamic range so all clips match."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        MediaToolJob job = test::makeJob(ToolKind::joinVideos, c.clips, folder.workspace());
        job.run();
        // The tags are read from the finished file, so this covers what ffmpeg really wrote and
        // not only the options it was given.
        const auto video = test::probeOf(job.output).firstVideoStream();
        ASSERT_TRUE(video);
        EXPECT_EQ(video->codec, c.codec);
        EXPECT_EQ(video->profile, c.profile);
        EXPECT_EQ(video->pixelFormat, c.pixelFormat);
        EXPECT_EQ(video->colorTransfer, c.transfer);
        EXPECT_EQ(video->colorPrimaries, c.primaries);
        EXPECT_EQ(job.notices, c.notices);
    }
}

}  // namespace
}  // namespace tamarindle
