/*
 * Drives the conversion engine over real files in temporary folders and judges it from outside, by
 * the names left in the folder, by what other tools read and by the failure thrown. A
 * parameterised suite runs each pair of the format table through one conversion. The single tests
 * cover what the table cannot: refusal and cancellation before staging, result names, clamped
 * settings, the sweep of old staging folders, work done without helpers and the stopping of a
 * running job. Where a test depends on what an engine remembers between conversions, it keeps one
 * engine and sets a new one against it.
 */
#include "entry/ConversionEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "platform/image/ImageDestination.h"
#include "platform/image/ImageSource.h"
#include "tests/entry/EntryTestSupport.h"
#include "tests/support/Patience.h"

namespace tamarindle {
namespace {

using namespace test;

struct Pair {
    FileFormat source;
    FileFormat target;
};

// The list comes from the format table itself, so a new target joins the suite without an edit
// here. The sample and the check may still need a case of their own: makeSample falls back to
// ImageMagick and expectReadableAs to ffprobe. For docx makeSample writes nothing, so docx cannot
// gain targets without a sample being added there.
std::vector<Pair> everyPair() {
    std::vector<Pair> pairs;
    for (const FileFormat source : FileFormat::allCases())
        for (const FileFormat target : source.conversionTargets()) pairs.push_back({source, target});
    return pairs;
}

// Hands the thrown failure back so that a test can compare it as a value. If nothing is thrown,
// the test is marked as failed and a placeholder is returned, so the caller carries on; exceptions
// of other types pass through.
ConversionFailure failureOfConversion(const ConversionEngine& engine, const fs::path& source, FileFormat target,
                                      const ConversionSettings& settings = ConversionSettings::standard()) {
    try {
        engine.convert(FileUrl(source), target, settings);
    } catch (const ConversionFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return ConversionFailure::invalid("");
}

class ConversionTable : public testing::TestWithParam<Pair> {};

// Every pair of the format table, on a small sample made here: the result is
// committed beside the source under the source's name, reads back as the
// target, and nothing else is left; the source is untouched.
TEST_P(ConversionTable, CommitsAReadableResultBesideTheSource) {
    const auto [format, target] = GetParam();
    TempDir dir;
    const fs::path source = dir / sampleName(format);
    makeSample(source, format);
    const std::string before = readFile(source);

    std::vector<double> reported;
    const ToolResult result = ConversionEngine(realHelpers)
                                  .convert(FileUrl(source), target, ConversionSettings::defaults(target),
                                           [&](double value) { reported.push_back(value); });

    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(result.qr.empty());
    EXPECT_EQ(readFile(source), before);
    const fs::path output = result.output().path();
    // A PDF turned into images gives one file per page, so the result is a folder, such as "sample
    // PNG Pages", holding two files for the two-page sample.
    const bool pages = format == FileFormat::pdf && (target == FileFormat::jpg || target == FileFormat::png);
    // The gzip sample and result hold a tar, hence the double extension. The source's double
    // extension is expected to go as a whole: "sample.tar.xz" to zip gives "sample.zip".
    const std::string extension = target == FileFormat::gzip ? "tar.gz" : std::string(target.rawValue());
    const std::string name = pages ? "sample " + target.displayName() + " Pages" : "sample." + extension;
    EXPECT_EQ(output, dir / name);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{source.filename().string(), name}));
    // Scratch space for the checking tools: the docx check, for one, writes an office profile and
    // a PDF. It is kept apart from the folder under test.
    TempDir work;
    if (pages) {
        EXPECT_EQ(namesIn(output), (std::set<std::string>{"Page 001." + extension, "Page 002." + extension}));
        for (const auto& page : namesIn(output)) expectReadableAs(output / page, target, work);
    } else {
        expectReadableAs(output, target, work);
    }
    // This has to be fatal, because front() and back() on an empty vector are undefined. Between
    // the first 0 and the last 1 no particular values are required.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), 0);
    EXPECT_EQ(reported.back(), 1);
}

// GoogleTest accepts only unique names of letters, digits and underscores here, so the raw values
// of the formats must keep to those characters.
INSTANTIATE_TEST_SUITE_P(EveryPair, ConversionTable, testing::ValuesIn(everyPair()),
                         [](const testing::TestParamInfo<Pair>& info) {
                             return std::string(info.param.source.rawValue()) + "_to_" +
                                    std::string(info.param.target.rawValue());
                         });

TEST(ConversionEngineTest, RefusesPairsOutsideTheTableBeforeMakingAnything) {
    TempDir dir;
    const fs::path unknown = dir.write("notes.xyz", "text");
    const fs::path png = dir / "picture.png";
    makeImage(png);
    const fs::path docx = dir.write("letter.docx", "not really");
    const fs::path single = dir / "notes.txt.gz";
    mustRun("echo hello | gzip > " + quoted(single));
    const ConversionEngine engine(realHelpers);
    // Four ways to be outside the table: an unknown extension, a format to itself, a source with
    // no such target, and a single gzipped file to gzip again. The docx holds plain text, yet the
    // expected message is about the pair and not about its content.
    for (const auto& [source, target] : std::vector<std::pair<fs::path, FileFormat>>{
             {unknown, FileFormat::pdf}, {png, FileFormat::png}, {docx, FileFormat::pdf}, {single, FileFormat::gzip}}) {
        const ConversionFailure failure = failureOfConversion(engine, source, target);
        EXPECT_EQ(failure, ConversionFailure::invalid("This conversion is not supported.")) << source;
    }
    EXPECT_FALSE(hasStagingFolder(dir.path()));
}

TEST(ConversionEngineTest, ACancelledJobStopsBeforeStaging) {
    TempDir dir;
    const fs::path source = dir.write("notes.txt", "text");
    const auto cancellation = ProcessCancellation::create();
    cancellation->cancel();
    EXPECT_TRUE(
        failureOfConversion(ConversionEngine(realHelpers, cancellation), source, FileFormat::pdf).isCancelled());
    // The listing includes hidden names, so an exact match rules out a staging folder as well as a
    // result.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"notes.txt"});
}

TEST(ConversionEngineTest, NamesArchivesByWhatWasWritten) {
    TempDir dir;
    const fs::path content = dir / "content";
    fs::create_directory(content);
    writeText(content / "notes.txt", "notes\n");
    // The -k keeps notes.txt in place for the commands that follow, and the compressed copy is
    // moved up beside the other sources.
    mustRun("gzip -k " + quoted(content / "notes.txt") + " && mv " + quoted(content / "notes.txt.gz") + " " +
            quoted(dir.path()));
    // Renamed on the way, so that the result's name can only come from "data.xz": the xz format
    // stores no file name.
    mustRun("xz -k " + quoted(content / "notes.txt") + " && mv " + quoted(content / "notes.txt.xz") + " " +
            quoted(dir / "data.xz"));
    mustRun("bsdtar -J -cf " + quoted(dir / "photos.tar.xz") + " -C " + quoted(content) + " notes.txt");
    const ConversionEngine engine(realHelpers);
    const ConversionSettings settings = ConversionSettings::defaults(FileFormat::gzip);
    // A single compressed file keeps its inner extension: "notes.txt.gz" becomes "notes.txt.zip",
    // not "notes.zip".
    EXPECT_EQ(engine.convertSync(FileUrl(dir / "notes.txt.gz"), FileFormat::zip, settings).path(),
              dir / "notes.txt.zip");
    EXPECT_EQ(engine.convertSync(FileUrl(dir / "photos.tar.xz"), FileFormat::gzip, settings).path(),
              dir / "photos.tar.gz");
    // Asked for gzip, a lone xz file becomes a plain .gz, while the tar above becomes .tar.gz. The
    // two commands below confirm that the contents match the names: one unpacks straight to the
    // text, the other has to be read as a tar.
    EXPECT_EQ(engine.convertSync(FileUrl(dir / "data.xz"), FileFormat::gzip, settings).path(), dir / "data.gz");
    EXPECT_EQ(commandOutput("gzip -dc " + quoted(dir / "data.gz"), dir), "notes\n");
    EXPECT_EQ(commandOutput("bsdtar -xOf " + quoted(dir / "photos.tar.gz") + " notes.txt", dir), "notes\n");
}

TEST(ConversionEngineTest, ClampsTheCompressionLevelOfZipEntries) {
    TempDir dir;
    const fs::path source = dir / "words.tar";
    std::string words;
    // 500 repeats of 21 characters make 10,500 bytes that deflate shrinks easily, so an entry that
    // ends up stored owes it to the level and not to its content.
    for (int i = 0; i < 500; ++i) words += "the same words again ";
    writeText(dir / "words.txt", words);
    mustRun("bsdtar -cf " + quoted(source) + " -C " + quoted(dir.path()) + " words.txt");
    const ConversionEngine engine(realHelpers);
    ConversionSettings settings = ConversionSettings::defaults(FileFormat::zip);
    // Levels run from 0 to 9, so 12 should act as 9.
    settings.compression = 12;
    const fs::path best = engine.convertSync(FileUrl(source), FileFormat::zip, settings).path();
    // Clamped to 0, this stores the entry. Passed on to zlib as it is, -1 would mean the default
    // level and the entry would be deflated, so the stored result tells the two apart.
    settings.compression = -1;
    const fs::path stored = engine.convertSync(FileUrl(source), FileFormat::zip, settings).path();
    EXPECT_EQ(best, dir / "words.zip");
    // The first zip is still there, so the second takes a numbered name and both can be inspected.
    EXPECT_EQ(stored, dir / "words 2.zip");
    const auto method = [&](const fs::path& zip) {
        return commandOutput("zipinfo -v " + quoted(zip) + " | grep 'compression method:'", dir);
    };
    EXPECT_NE(method(best).find("deflated"), std::string::npos) << method(best);
    EXPECT_NE(method(stored).find("none (stored)"), std::string::npos) << method(stored);
}

TEST(ConversionEngineTest, TextRoutes) {
    TempDir dir;
    // These three bytes are the UTF-8 byte order mark. A file with nothing else in it has to count
    // as empty.
    const fs::path empty = dir.write("empty.txt", "\xEF\xBB\xBF");
    // Two form feeds separate three pages, which is why a folder of three images is expected,
    // while the one-page note becomes a single file.
    const fs::path sections = dir.write("sections.txt", "one\fTwo\fthree\n");
    const fs::path note = dir.write("note.txt", "A short note.\n");
    const ConversionEngine engine(realHelpers);
    EXPECT_EQ(failureOfConversion(engine, empty, FileFormat::pdf),
              ConversionFailure::invalid("This text file is empty, so there is nothing to convert."));

    const fs::path pages =
        engine.convertSync(FileUrl(sections), FileFormat::png, ConversionSettings::standard()).path();
    EXPECT_EQ(pages, dir / "sections PNG Pages");
    EXPECT_EQ(namesIn(pages), (std::set<std::string>{"Page 001.png", "Page 002.png", "Page 003.png"}));
    EXPECT_EQ(engine.convertSync(FileUrl(note), FileFormat::jpg, ConversionSettings::standard()).path(),
              dir / "note.jpg");
    const fs::path pdf = engine.convertSync(FileUrl(note), FileFormat::pdf, ConversionSettings::standard()).path();
    // The PDF's title is the source's name without its extension.
    EXPECT_EQ(commandOutput("pdfinfo " + quoted(pdf) + " | sed -n 's/^Title: *//p'", dir), "note\n");
    EXPECT_FALSE(hasStagingFolder(dir.path()));
}

// A named pipe would block open() for good: the source is stamped, and
// refused, before any engine opens it.
TEST(ConversionEngineTest, NamedPipesFailAtOnce) {
    TempDir dir;
    const ConversionEngine engine(realHelpers);
    for (const auto& [name, target] : std::vector<std::pair<std::string, FileFormat>>{
             {"x.png", FileFormat::jpg}, {"x.zip", FileFormat::tar}, {"x.pdf", FileFormat::txt},
             {"x.mp4", FileFormat::mov}, {"x.txt", FileFormat::pdf}}) {
        const fs::path fifo = dir / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The attempt runs on its own thread, so a blocking open() shows up as a timeout here and
        // does not hang the test.
        auto attempt = std::async(std::launch::async, [&] { return failureOfConversion(engine, fifo, target); });
        // Opening the write end lets a reader stuck in open() go on, and closing it at once gives
        // that reader end of file. With O_NONBLOCK this open fails instead of blocking when no
        // reader is there. Without the release, get() below would wait for good.
        if (attempt.wait_for(test::kPatience) != std::future_status::ready) {
            // Release the blocked reader so that the test can end.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << name << " blocked";
        }
        EXPECT_EQ(attempt.get(), ConversionFailure::invalid("Only regular files are supported.")) << name;
    }
    EXPECT_FALSE(hasStagingFolder(dir.path()));
}

TEST(ConversionEngineTest, ConvertingTwiceKeepsBothResults) {
    TempDir dir;
    const fs::path source = dir / "tone.wav";
    makeSample(source, FileFormat::wav);
    // The destination is given explicitly here and is the source's own folder. The second run must
    // find the name taken and number its result, not replace the first.
    const ConversionEngine engine(realHelpers, nullptr, FileUrl(dir.path()));
    EXPECT_EQ(
        engine.convertSync(FileUrl(source), FileFormat::flac, ConversionSettings::defaults(FileFormat::flac)).path(),
        dir / "tone.flac");
    EXPECT_EQ(
        engine.convertSync(FileUrl(source), FileFormat::flac, ConversionSettings::defaults(FileFormat::flac)).path(),
        dir / "tone 2.flac");
}

// Each destination is swept of abandoned staging folders once per engine,
// before its first transaction there.
TEST(ConversionEngineTest, SweepsEachDestinationOnceBeforeItsFirstTransaction) {
    TempDir dir;
    const fs::path source = dir.write("notes.txt", "Some notes.\n");
    // The folder is given an age of two hours because a fresh one could belong to a job that is
    // still running. The touch has to come after the creation, which sets the current time.
    const auto abandon = [&](const std::string& name) {
        const fs::path folder = dir / (".tamarindle-" + name);
        fs::create_directory(folder);
        mustRun("touch -d '2 hours ago' " + quoted(folder));
        return folder;
    };
    const fs::path first = abandon("first");
    const ConversionEngine engine(realHelpers);
    engine.convertSync(FileUrl(source), FileFormat::pdf, ConversionSettings::standard());
    EXPECT_FALSE(fs::exists(first));
    // This folder is just as old as the first, but the same engine has already swept the
    // destination, so it survives the next conversion. Only the new engine below removes it.
    const fs::path second = abandon("second");
    engine.convertSync(FileUrl(source), FileFormat::pdf, ConversionSettings::standard());
    EXPECT_TRUE(fs::exists(second));
    ConversionEngine(realHelpers).convertSync(FileUrl(source), FileFormat::pdf, ConversionSettings::standard());
    EXPECT_FALSE(fs::exists(second));
}

// A batch of small PNGs becomes WebP files in this process: not one helper
// program is started for them (each helper here notes its start).
TEST(ConversionEngineTest, SmallPNGsBecomeWebPWithoutStartingAHelper) {
    TempDir helpers, dir;
    const fs::path starts = helpers / "starts.log";
    for (const char* name : {"ffmpeg", "ffprobe", "webpmux"}) {
        const fs::path script =
            helpers.write(name, "#!/bin/sh\necho " + std::string(name) + " >>" + quoted(starts) + "\n");
        // Without the execute permission a script could not run, and an attempt to start it would
        // leave no trace in the log.
        fs::permissions(script, fs::perms::owner_all);
    }
    const ConversionEngine engine(helpers.path());
    // Odd pictures carry an alpha channel and even ones do not, so both kinds are covered. Each is
    // filled with its own number in all channels, alpha included: picture 7 is 7 throughout.
    for (int i = 0; i < 100; ++i) {
        image::Bitmap picture(24, 16, image::SampleType::uint8, image::ColorModel::rgb,
                              i % 2 ? image::AlphaMode::straight : image::AlphaMode::none);
        std::fill(picture.data(), picture.data() + picture.rowBytes() * picture.height(), static_cast<std::uint8_t>(i));
        const fs::path source = dir / ("small " + std::to_string(i) + ".png");
        image::ImageDestination::write(picture, image::imagetype::png, {}, source);
        const fs::path output =
            engine.convertSync(FileUrl(source), FileFormat::webp, ConversionSettings::standard()).path();
        EXPECT_EQ(output, dir / ("small " + std::to_string(i) + ".webp"));
        const auto converted = image::ImageSource::open(output);
        ASSERT_TRUE(converted) << output;
        EXPECT_EQ(converted->typeIdentifier(), image::imagetype::webp);
    }
    // The scripts create the log when they first run, so its absence means that none was started.
    // If it exists, its text names the helpers that were.
    EXPECT_FALSE(fs::exists(starts)) << readFile(starts);
}

TEST(ConversionEngineTest, RunsTheMediaConversionAlone) {
    TempDir dir;
    const fs::path source = dir / "tone.wav";
    makeSample(source, FileFormat::wav);
    // Calls the media step directly with a full output path, so the choice of a name plays no part
    // here.
    ConversionEngine(realHelpers)
        .runMediaConversion(source, FileFormat::wav, FileFormat::flac, dir / "tone.flac",
                            ConversionSettings::defaults(FileFormat::flac), dir.path());
    expectReadableAs(dir / "tone.flac", FileFormat::flac, dir);
}

// Cancelling the task stops ffmpeg and ends the conversion as cancelled,
// with nothing left behind.
TEST(ConversionEngineTest, StoppingAnAsyncConversionCancelsIt) {
    TempDir dir;
    const fs::path source = dir / "long.mkv";
    // Sixty seconds at 30 frames make 1,800 frames to turn into a GIF, which gives the stop time
    // to arrive mid-run. The ultrafast preset keeps the making of the clip itself short.
    makeClip(source, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=60", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p"});
    std::stop_source stop;
    std::promise<void> started;
    auto startedFuture = started.get_future();
    // Progress can be reported many times, but a promise may be fulfilled only once: a second
    // set_value would throw. The callback holds these locals by reference, so they are declared
    // before the conversion and outlive it.
    bool signalled = false;
    auto conversion = ConversionEngine(realHelpers)
                          .convertAsync(FileUrl(source), FileFormat::gif, ConversionSettings::defaults(FileFormat::gif),
                                        [&](double value) {
                                            // An initial 0 says only that the job was accepted; a
                                            // value above 0 shows that work is under way, which is
                                            // the moment to stop it.
                                            if (value > 0 && !signalled) {
                                                signalled = true;
                                                started.set_value();
                                            }
                                        },
                                        stop.get_token());
    ASSERT_EQ(startedFuture.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    stop.request_stop();
    try {
        conversion.get();
        ADD_FAILURE() << "the conversion finished";
    } catch (const ConversionFailure& failure) {
        EXPECT_TRUE(failure.isCancelled()) << failure.what();
    }
    // get() has returned by now, so the partial GIF and the staging folder must already be gone.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"long.mkv"});
    // The bracket keeps the pattern from matching the shell that runs pgrep.
    EXPECT_NE(runShell("pgrep -f '" + dir.path().string() + "/[l]ong.mkv' > /dev/null"), 0) << "ffmpeg still runs";
}

}  // namespace
}  // namespace tamarindle
