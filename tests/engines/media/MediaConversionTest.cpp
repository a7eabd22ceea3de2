/*
 * Checks what conversions really produce: codecs, sizes, lengths, rotation, colours and numbers of
 * frames, whatever arguments led there. A test generates its sources under one temporary root,
 * converts them through a helper that gives a run its own workspace, and compares the notices, the
 * probe of the output or the failure thrown. Sources that ffmpeg would not write by itself, such
 * as a GIF without a trailer or a movie of unknown length, are made by editing or writing bytes.
 * Lengths are compared with a tolerance, since containers and encoders work in whole frames and
 * packets.
 */
#include "engines/media/MediaConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "tests/engines/media/MediaTestSupport.h"

// Real conversions of small generated clips with Debian's ffmpeg, each output
// read back with ffprobe.
namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::makeClip;
using test::TempDir;
using Words = std::vector<std::string>;

// Ends with its input, so a caller may append another input as well as output options. The sine
// source is mono, which is why the callers add "-ac".
const Words tone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"};
// Ends with output options, so only more of those may follow: ffmpeg would apply them to the next
// input if one came after. Picture and sound are both 2 s long, the length that many checks below
// expect.
const Words clip = {"-f",  "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2",
                    "-f",  "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                    "-ac", "2",     "-pix_fmt", "yuv420p"};

// Takes the first list by value, so the shared constants above stay as they are and calls can be
// nested.
Words with(Words words, const Words& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Every file of a test lives under a folder whose name holds "%d", which
// ffmpeg would read as a frame pattern.
class Files {
public:
    // The temporary folder is a member and thus exists before this body runs, so root() can be
    // used here.
    Files() { fs::create_directory(root()); }
    fs::path root() const { return dir_ / "media 100%d"; }
    fs::path make(const std::string& name, const Words& words) const { return makeClip(root() / name, words); }

    struct Result {
        std::vector<std::string> notices;
        MediaProbe probe;
        fs::path output;
    };
    // Converts one source and probes the result. The input format comes from the file name, so the
    // source needs an extension that FileFormat knows. A failure thrown by the run passes through
    // to the caller before any probing, which is what the tests of refusals catch.
    Result convert(const fs::path& source, FileFormat target,
                   ConversionSettings settings = ConversionSettings::standard()) {
        // The output's name depends only on the target, so two runs to MP4 would both write
        // "output.mp4". A numbered folder for each run, "work 1", "work 2" and so on, keeps
        // earlier results in place for later checks.
        const fs::path workspace = root() / ("work " + std::to_string(++runs_));
        fs::create_directory(workspace);
        const auto input = FileFormat::fromFileName(source.filename().string());
        MediaConversion conversion{EngineRunner(test::realHelpers),
                                   source,
                                   *input,
                                   target,
                                   workspace / ("output." + std::string(target.fileExtension())),
                                   settings,
                                   workspace,
                                   {}};
        Result result{conversion.run(), {}, conversion.output};
        // Has to wait until the run is over, as there is no finished file to read before.
        result.probe = test::probeOf(conversion.output);
        return result;
    }

private:
    TempDir dir_;
    int runs_ = 0;
};

// Expects exactly one audio stream, which also makes the access to its first element valid. The
// ASSERT ends only this function, so the calling test goes on to its next case.
void expectAudio(const MediaProbe& probe, const std::string& codec, std::int64_t channels, double duration = 2) {
    const auto audio = probe.audioStreams();
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].codec, codec);
    EXPECT_EQ(audio[0].channels, channels);
    EXPECT_NEAR(probe.duration, duration, 0.1);
}

// Twelve conversions: three sources times five targets, less the three that would keep their
// format. 44.1 kHz stereo fits all five targets, so any notice at all is an error.
TEST(MediaConversion, EveryAudioTargetFromFLACWAVAndMP3) {
    Files files;
    const fs::path sources[] = {
        files.make("tone.flac", with(tone, {"-ac", "2", "-c:a", "flac"})),
        files.make("tone.wav", with(tone, {"-ac", "2", "-c:a", "pcm_s16le"})),
        files.make("tone.mp3", with(tone, {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"})),
    };
    struct Target {
        FileFormat format;
        const char* codec;
    };
    const Target targets[] = {{FileFormat::mp3, "mp3"},
                              {FileFormat::m4a, "aac"},
                              {FileFormat::wav, "pcm_s16le"},
                              {FileFormat::flac, "flac"},
                              {FileFormat::aiff, "pcm_s16be"}};
    for (const fs::path& source : sources) {
        for (const Target& target : targets) {
            // Relies on a format's raw value being its file extension, as in ".mp3" and "mp3".
            if (source.extension() == "." + std::string(target.format.rawValue())) continue;
            SCOPED_TRACE(source.filename().string() + " to " + std::string(target.format.rawValue()));
            const auto result = files.convert(source, target.format);
            EXPECT_EQ(result.notices, Words{});
            expectAudio(result.probe, target.codec, 2);
        }
    }
}

TEST(MediaConversion, AudioNoticesOfRealFiles) {
    Files files;
    const auto surround = files.convert(files.make("surround.flac", with(tone, {"-ac", "6", "-c:a", "flac"})),
                                        FileFormat::mp3);
    EXPECT_EQ(surround.notices, Words{"Mixed 6 channels down to stereo, because MP3 holds at most two channels."});
    expectAudio(surround.probe, "mp3", 2);

    const auto highRate = files.convert(
        files.make("high.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=96000:duration=2", "-ac", "2",
                                "-c:a", "pcm_s24le"}),
        FileFormat::m4a);
    EXPECT_EQ(highRate.notices, Words{"Resampled from 96 kHz to 48 kHz, the closest rate M4A supports."});
    expectAudio(highRate.probe, "aac", 2);
    // The codec alone would not show whether the resampling announced in the notice took place.
    EXPECT_EQ(highRate.probe.audioStreams()[0].sampleRate, 48000);

    // The second input supplies a single picture. Mapping both inputs and marking the video as
    // attached_pic makes it cover art and not a video track, which the two conversions below
    // depend on.
    const fs::path covered = files.make(
        "covered.mp3", with(tone, {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=1:duration=1", "-map", "0", "-map",
                                   "1", "-frames:v", "1", "-ac", "2", "-c:a", "libmp3lame", "-c:v", "mjpeg",
                                   "-disposition:v", "attached_pic"}));
    const auto wav = files.convert(covered, FileFormat::wav);
    EXPECT_EQ(wav.notices, Words{"WAV files can’t hold cover art, so the artwork was left out."});
    EXPECT_FALSE(wav.probe.coverArtStream());
    const auto m4a = files.convert(covered, FileFormat::m4a);
    EXPECT_EQ(m4a.notices, Words{});
    // Guards the line after it, which reads the stream without looking whether there is one.
    ASSERT_TRUE(m4a.probe.coverArtStream());
    EXPECT_EQ(m4a.probe.coverArtStream()->codec, "mjpeg");
}

// Whether the video stream was copied: the clips are made with the baseline
// profile, which a re-encode does not keep.
bool copiedVideo(const MediaProbe& probe) {
    const auto video = probe.firstVideoStream();
    return video && video->profile == "Constrained Baseline";
}

TEST(MediaConversion, BetweenVideoContainers) {
    Files files;
    // The baseline profile is the mark by which copiedVideo() recognises untouched pictures.
    // Another profile here would make the cases that expect a copy fail.
    const Words h264 = {"-c:v", "libx264", "-profile:v", "baseline", "-preset", "ultrafast"};
    const fs::path mp4 = files.make("clip.mp4", with(with(clip, h264), {"-c:a", "aac"}));
    const fs::path mov = files.make("clip.mov", with(with(clip, h264), {"-c:a", "pcm_s16le"}));
    const fs::path mkv = files.make("clip.mkv", with(with(clip, h264), {"-c:a", "flac"}));
    const fs::path m4v = files.make("clip.m4v", with(with(clip, h264), {"-c:a", "aac"}));
    const fs::path webm = files.make("clip.webm", with(clip, {"-c:v", "libvpx-vp9", "-deadline", "realtime",
                                                              "-cpu-used", "8", "-c:a", "libopus"}));
    ConversionSettings scaled;
    // Below the clips' 120 lines, so the pictures have to be encoded again even where the target
    // could take a copy.
    scaled.maximumHeight = 96;
    struct Case {
        fs::path source;
        FileFormat target;
        ConversionSettings settings;
        bool copied;
        const char* audioCodec;
        std::int64_t height;
        Words notices;
    };
    // The audio follows its own rules, apart from the video's. PCM and FLAC turn into Apple
    // Lossless on the way to MP4 or MOV, while PCM stays PCM in MKV even when the video is scaled.
    // The WebM file keeps both codecs in MKV but loses both in MP4.
    const Case cases[] = {
        {mp4, FileFormat::mov, {}, true, "aac", 120, {}},
        {mp4, FileFormat::mkv, {}, true, "aac", 120, {}},
        {mp4, FileFormat::mov, scaled, false, "aac", 96, {}},
        {mov, FileFormat::mp4, {}, true, "alac", 120,
         {"The PCM S16LE audio was converted to Apple Lossless (no quality loss) so most players can play it."}},
        {mov, FileFormat::mkv, scaled, false, "pcm_s16le", 96, {}},
        {mkv, FileFormat::mp4, {}, true, "alac", 120,
         {"The FLAC audio was converted to Apple Lossless (no quality loss) so most players can play it."}},
        {mkv, FileFormat::mov, scaled, false, "alac", 96,
         {"The FLAC audio was converted to Apple Lossless (no quality loss) so most players can play it."}},
        {m4v, FileFormat::mkv, {}, true, "aac", 120, {}},
        {webm, FileFormat::mp4, {}, false, "aac", 120,
         {"The OPUS audio was converted to AAC so most players can play it."}},
        {webm, FileFormat::mkv, {}, false, "opus", 120, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + " to " + std::string(c.target.rawValue()));
        const auto result = files.convert(c.source, c.target, c.settings);
        EXPECT_EQ(result.notices, c.notices);
        const auto video = result.probe.firstVideoStream();
        ASSERT_TRUE(video);
        // VP9 going into MKV stays VP9. copiedVideo() looks for an H.264 profile and can't tell a
        // copy of VP9, so the codec is all that is checked for that case.
        const bool vp9 = c.source.extension() == ".webm" && c.target == FileFormat::mkv;
        EXPECT_EQ(video->codec, vp9 ? "vp9" : "h264");
        if (!vp9) {
            EXPECT_EQ(copiedVideo(result.probe), c.copied);
        }
        EXPECT_EQ(video->height, c.height);
        ASSERT_EQ(result.probe.audioStreams().size(), 1u);
        EXPECT_EQ(result.probe.audioStreams()[0].codec, c.audioCodec);
        EXPECT_EQ(result.probe.audioStreams()[0].channels, 2);
        EXPECT_NEAR(result.probe.duration, 2, 0.15);
    }
}

TEST(MediaConversion, VideoToGIFAndToAudio) {
    Files files;
    const fs::path mp4 =
        files.make("clip.mp4", with(clip, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}));

    ConversionSettings gifSettings;
    // Half the clip's width of 160; the height has to follow it from 120 to 60.
    gifSettings.gifWidth = 80;
    gifSettings.gifFPS = 10;
    const auto gif = files.convert(mp4, FileFormat::gif, gifSettings);
    EXPECT_EQ(gif.notices, Words{});
    const auto frames = gif.probe.firstVideoStream();
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->codec, "gif");
    EXPECT_EQ(frames->width, 80);
    EXPECT_EQ(frames->height, 60);
    EXPECT_TRUE(gif.probe.audioStreams().empty());
    EXPECT_NEAR(gif.probe.duration, 2, 0.15);

    const auto mp3 = files.convert(mp4, FileFormat::mp3);
    expectAudio(mp3.probe, "mp3", 2);
    EXPECT_FALSE(mp3.probe.firstVideoStream());

    // AAC in a video is copied into M4A.
    const auto m4a = files.convert(mp4, FileFormat::m4a);
    expectAudio(m4a.probe, "aac", 2);
    // Compared in whole kilobits a second, so that a small difference in how the two containers
    // count doesn't matter. A fresh encode would use its own bit rate instead of the source's.
    EXPECT_EQ(m4a.probe.audioStreams()[0].bitRate / 1000, test::probeOf(mp4).audioStreams()[0].bitRate / 1000);
}

// The PSNR in dB of the first file's pictures against the second's, both
// read as RGB with the colour description each declares.
double rgbPSNR(const fs::path& file, const fs::path& reference) {
    // Nothing is written: the null muxer drops the pictures, and psnr puts its result into
    // ffmpeg's log, which is the text searched below.
    const EngineRunner runner(test::realHelpers);
    const std::string report =
        runner.run(runner.executable("ffmpeg"),
                   {"-nostdin", "-i", file.string(), "-i", reference.string(), "-lavfi",
                    "[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr", "-f", "null", "-"},
                   file.parent_path(), std::nullopt, true);
    const std::size_t at = report.rfind("average:");
    // A report without a figure counts as 0 dB, so a comparison that went wrong fails the caller's
    // lower bound instead of passing it.
    if (at == std::string::npos) return 0;
    // Takes the text between "average:", eight characters long, and the next space. With
    // "average:45.12 min:" starting at 100, the space is at 113, and 113 - 100 - 8 leaves the five
    // characters of "45.12".
    const std::string value = report.substr(at + 8, report.find(' ', at) - at - 8);
    // Identical pictures.
    if (value == "inf") return INFINITY;
    return parseDouble(value).value_or(0);
}

TEST(MediaConversion, ARotatedVideoIsCopiedOnlyWhereItsRotationIsKept) {
    Files files;
    const fs::path coded = files.make(
        "coded.mp4", with(clip, {"-c:v", "libx264", "-profile:v", "baseline", "-preset", "ultrafast", "-c:a", "aac"}));
    // A phone's portrait video: landscape pictures and a display matrix that
    // turns them.
    const fs::path phone =
        files.make("phone.mp4", {"-i", coded.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    // Makes sure that the rotation was really written; without it the cases below would test an
    // ordinary video. Only the size of the angle matters, as its sign depends on the direction in
    // which it is counted.
    ASSERT_EQ(std::abs(test::probeOf(phone).firstVideoStream()->rotation), 90);
    struct Case {
        FileFormat target;
        bool copied;
        std::int64_t width, height, rotation;
    };
    // The copy keeps the pictures at 160 × 120 and leaves the turning to the player. Where the
    // angle would be lost, the frames themselves are turned to 120 × 160 and no rotation may
    // remain, or a player would turn them twice.
    const Case cases[] = {
        {FileFormat::mov, true, 160, 120, 90},
        // Matroska keeps no rotation: the pictures are encoded upright.
        {FileFormat::mkv, false, 120, 160, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.rawValue());
        const auto result = files.convert(phone, c.target);
        const auto video = result.probe.firstVideoStream();
        ASSERT_TRUE(video);
        EXPECT_EQ(copiedVideo(result.probe), c.copied);
        EXPECT_EQ(video->width, c.width);
        EXPECT_EQ(video->height, c.height);
        EXPECT_EQ(std::abs(video->rotation), c.rotation);
        EXPECT_NEAR(result.probe.duration, 2, 0.15);
    }
}

TEST(MediaConversion, AFragmentedMovieIsMeasuredByWhatItHolds) {
    Files files;
    // With these flags the header is written before any picture, and the pictures follow in
    // fragments that start at keyframes. The header therefore can't state the true length, as with
    // a recording in progress.
    const fs::path recording =
        files.make("recording.mp4", with(clip, {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "aac",
                                                "-video_track_timescale", "30000", "-movflags",
                                                "frag_keyframe+empty_moov"}));
    // A recorder that cannot know the length writes all ones into each
    // track's header: 143,165 s at 30,000 ticks a second.
    test::patchFile(recording, [](std::string& bytes) {
        // The duration of a 32-bit "mdhd" box lies 20 bytes after the start of its name: the name,
        // the version with the flags, two dates and the time scale take 4 bytes each. Four bytes
        // replace four, so the box sizes and everything behind them stay valid.
        for (std::size_t at : test::positionsOf(bytes, "mdhd")) bytes.replace(at + 20, 4, "\xFF\xFF\xFF\xFF");
    });
    // Proves that the patch works: ffprobe now believes the header. If it did not, the conversions
    // below would pass without testing anything.
    ASSERT_GT(test::probeOf(recording).duration, 143'000);

    for (FileFormat target : {FileFormat::mov, FileFormat::mkv, FileFormat::mp3}) {
        SCOPED_TRACE(target.rawValue());
        const auto result = files.convert(recording, target);
        EXPECT_NEAR(result.probe.duration, 2, 0.15);
    }

    // The tools take its length from what it holds too: a trim to the end.
    MediaToolJob trim = test::makeJob(ToolKind::trimVideo, recording, files.root());
    trim.options.start = 0.5;
    // An end of 0 stands for the end of the file. The trim from 0.5 s must leave 1.5 s of the 2 s
    // that are there, not of the 143,165 s claimed.
    trim.options.end = 0;
    const auto failure = test::failureOf([&] { trim.run(); });
    ASSERT_FALSE(failure) << failure->errorDescription() << " " << failure->details().value_or("");
    EXPECT_NEAR(test::probeOf(trim.output).duration, 1.5, 0.15);
}

TEST(MediaConversion, AGIFsLastFrameLastsItsOwnDelay) {
    Files files;
    // Two slides of 2 s each.
    const fs::path slides = files.make("slides.gif", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=0.5:duration=4"});
    // Ten frames of 0.2 s, the last one held for 2.2 s before the loop.
    const fs::path pause = files.make("pause.gif", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=2"});
    test::patchFile(pause, [](std::string& bytes) {
        // The three bytes open a graphic control block, which precedes a frame and holds its
        // delay. The last such block belongs to the last frame.
        const std::size_t control = test::positionsOf(bytes, "\x21\xF9\x04").back();
        // The delay is two bytes, low byte first, after the three found and one of flags. The
        // count of 2 is needed because the second byte is zero, where a plain C string would end.
        bytes.replace(control + 4, 2, "\xDC\x00", 2);  // 220 centiseconds
    });
    struct Case {
        fs::path source;
        std::size_t frames;  // each GIF frame once, the pause as 11 frames of 0.2 s
    };
    // The pause has nine frames of 0.2 s and one of 2.2 s, together 4 s. On a grid of 0.2 s the
    // last one fills 11 places, so 9 + 11 = 20 frames come out. The slides share one delay and
    // need no repeats.
    for (const Case& c : {Case{slides, 2}, Case{pause, 20}}) {
        ASSERT_NEAR(test::probeOf(c.source).duration, 4, 0.005) << c.source.filename();
        for (FileFormat target : {FileFormat::mp4, FileFormat::mkv}) {
            SCOPED_TRACE(c.source.filename().string() + " to " + std::string(target.rawValue()));
            const auto result = files.convert(c.source, target);
            // Much tighter than one step of 0.2 s, so a last frame cut down to the length of the
            // others can't slip through.
            EXPECT_NEAR(result.probe.duration, 4, 0.02);
            EXPECT_EQ(test::lumaOfFrames(result.output).size(), c.frames);
        }
    }
}

// A GIF's palette is made from every frame, so ffmpeg writes nothing and
// reports nothing before it has read the whole source: the progress follows
// that reading meanwhile, rising while the output is still empty.
TEST(MediaConversion, VideoToGIFProgressRisesWhileTheSourceIsRead) {
    Files files;
    // Long and large enough for several reports to arrive while it is being read; a two-second
    // clip could be over before the first.
    const fs::path source = files.make(
        "long.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=30", "-c:v", "libx264", "-preset",
                     "ultrafast", "-pix_fmt", "yuv420p"});
    const fs::path workspace = files.root() / "gif work";
    fs::create_directory(workspace);
    const fs::path output = workspace / "output.gif";
    struct Report {
        double value;
        bool outputEmpty;
    };
    std::vector<Report> reports;
    // Notes the size of the output at the moment of each report. A file that doesn't exist yet
    // counts as empty, as nothing has been written in either case.
    const ProgressScope progress([&](double value) {
        std::error_code missing;
        const auto size = fs::file_size(output, missing);
        reports.push_back({value, missing || size == 0});
    });
    ConversionSettings settings = ConversionSettings::standard();
    settings.gifWidth = 64;
    settings.gifFPS = 1;
    // Built by hand because Files::convert() passes no progress and names the output only after
    // the run, while the callback above needs the path beforehand.
    MediaConversion{EngineRunner(test::realHelpers), source, FileFormat::mp4, FileFormat::gif, output, settings,
                    workspace, progress}
        .run();

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().value, 1);
    // One report in this range with an empty output is enough. It shows that the value moves
    // during the reading and doesn't leap from the start to the writing.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const Report& report) {
        return report.outputEmpty && report.value > 0.1 && report.value < 0.45;
    }));
    EXPECT_EQ(test::probeOf(output).firstVideoStream()->codec, "gif");
}

// A GIF cut short converts into the frames before the cut without a word
// from ffmpeg: it is refused before ffmpeg runs, as every road refuses an
// image that ends early; one that ends, or has a stray zero, right where
// its trailer should be has every frame whole and converts. One whose frames
// give no picture at all (here it has none) never passes for a video.
TEST(MediaConversion, AGIFCutShortOrWithoutAFrameMakesNoVideo) {
    Files files;
    const fs::path whole = files.make("whole.gif", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2"});
    // The uncut file as a yardstick: 2 s at 10 frames a second are 20 frames, the number that the
    // files without a proper trailer have to reach as well.
    EXPECT_EQ(test::lumaOfFrames(files.convert(whole, FileFormat::mp4).output).size(), 20u);

    const std::string bytes = test::readFile(whole);
    for (const std::size_t percent : {10, 50, 90}) {
        const fs::path cut = files.root() / ("cut " + std::to_string(percent) + ".gif");
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before the conversion opens it.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * percent / 100);
        for (const FileFormat target : {FileFormat::mp4, FileFormat::mkv}) {
            SCOPED_TRACE(std::to_string(percent) + " % to " + std::string(target.rawValue()));
            const auto failure = test::failureOf([&] { files.convert(cut, target); });
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->errorDescription(), "This image is incomplete or damaged (the file ends too early), "
                                                   "so it can’t be converted correctly.");
        }
    }

    // Every frame whole, but no trailer, or a stray zero before it: other
    // readers show every frame, and so does the video.
    ASSERT_EQ(bytes.back(), ';');
    const std::string withoutTrailer = bytes.substr(0, bytes.size() - 1);
    // The second ending is given its length of 2, since it begins with a zero byte and would
    // otherwise be an empty string.
    for (const auto& [name, ending] : {std::pair{"untrailed.gif", std::string()},
                                       std::pair{"stray zero.gif", std::string("\0;", 2)}}) {
        SCOPED_TRACE(name);
        const fs::path file = files.root() / name;
        std::ofstream(file, std::ios::binary) << withoutTrailer << ending;
        EXPECT_EQ(test::lumaOfFrames(files.convert(file, FileFormat::mp4).output).size(), 20u);
    }

    // The header and its colour table, then the trailer.
    const auto packed = static_cast<std::uint8_t>(bytes[10]);
    // The top bit of the packed byte says whether a colour table follows, and its low three bits
    // give the size: 7 stands for 2^8 = 256 colours of 3 bytes, 768 in all. Signature and screen
    // description take the 13 bytes before it, so the file written next ends exactly where the
    // first block would begin.
    const std::size_t table = (packed & 0x80) ? 3 * (std::size_t{1} << ((packed & 7) + 1)) : 0;
    const fs::path frameless = files.root() / "frameless.gif";
    std::ofstream(frameless, std::ios::binary) << bytes.substr(0, 13 + table) << ';';
    // ffprobe still lists a video stream for this file, so the source alone doesn't give it away.
    // The failure has to come from looking at the output, as its details say.
    ASSERT_TRUE(test::probeOf(frameless).firstVideoStream());
    const auto failure = test::failureOf([&] { files.convert(frameless, FileFormat::mp4); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorDescription(),
              "The file appears to be damaged or incomplete; only part of it could be converted.");
    EXPECT_EQ(failure->details(), "The output holds no video stream.");
}

// A GIF whose screen is larger than any image the program reads is refused
// with the sentence for an image too large, the limit in its suggestion.
TEST(MediaConversion, AGIFLargerThanAnyImageIsTooLarge) {
    Files files;
    // One red pixel on a screen of 65,535 × 65,535.
    const fs::path gif = files.root() / "screen.gif";
    // The size is passed along because the bytes contain zeros, at the first of which a plain C
    // string would stop. The screen's sides are the four bytes of FF after the signature.
    std::ofstream(gif, std::ios::binary) << std::string("GIF89a\xFF\xFF\xFF\xFF\x80\0\0\xFF\0\0\0\0\0"
                                                        "\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;",
                                                        35);
    const auto failure = test::failureOf([&] { files.convert(gif, FileFormat::mp4); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorDescription(), "Image dimensions are invalid or too large.");
    // Only the limit is looked for, not the whole sentence. The screen has about 4,295 megapixels,
    // although its one image is a single pixel, so it is the screen that is measured.
    EXPECT_NE(failure->recoverySuggestion().value_or("").find("150 megapixels"), std::string::npos);
    EXPECT_EQ(failure->details(), "This image is 65535 × 65535 pixels.");
}

TEST(MediaConversion, RGBCodedVideoIsEncodedAsYUV) {
    Files files;
    // A saturated colour: read with the wrong matrix, it shifts far.
    const Words rgb = {"-f",   "lavfi",      "-i",      "color=c=0xd02060:size=160x120:rate=25:duration=2",
                       "-c:v", "libx264rgb", "-preset", "ultrafast"};
    // The same flat colour in two containers. As neighbouring pixels are alike, halving the colour
    // resolution for yuv420p costs nothing, and a low PSNR at the end points to a wrong matrix or
    // range.
    const fs::path mp4 = files.make("rgb.mp4", rgb);
    const fs::path mkv = files.make("rgb.mkv", rgb);
    // Confirms that the source really holds RGB; had the encoder turned it into YUV, the test
    // would prove nothing.
    ASSERT_EQ(test::probeOf(mp4).firstVideoStream()->colorSpace, "gbr");
    using Route = std::pair<fs::path, FileFormat>;
    for (const auto& [source, target] : {Route{mp4, FileFormat::mov}, Route{mkv, FileFormat::mp4}}) {
        SCOPED_TRACE(source.filename().string() + " to " + std::string(target.rawValue()));
        const auto result = files.convert(source, target);
        const auto video = result.probe.firstVideoStream();
        ASSERT_TRUE(video);
        // Copying would be possible by codec, as the source is H.264 too, but it would keep the
        // RGB pictures. The pixel format shows that they were encoded anew, and the next two
        // checks that the file says how to read them.
        EXPECT_EQ(video->pixelFormat, "yuv420p");
        EXPECT_EQ(video->colorSpace, "bt709");
        EXPECT_EQ(video->colorRange, "tv");
        // The colours survive, read back with the description they carry.
        EXPECT_GT(rgbPSNR(result.output, source), 40);
    }
}

}  // namespace
}  // namespace tamarindle
