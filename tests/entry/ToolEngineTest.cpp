/*
 * Runs the tool engine end to end on generated samples and checks what it publishes, refuses and
 * leaves alone. A table test takes each tool through each format it is offered for, with helpers
 * that supply options and the expected output name. The tests after it cover what the table can't:
 * several inputs with mixed results, cancelling, sources changed during a run, naming of extracted
 * items, named pipes and animated images. Many checks compare the full list of names in a
 * temporary folder, so a stray staging folder or partial file fails them as well.
 */
#include "entry/ToolEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "engines/image/ImageEngine.h"
#include "tests/entry/EntryTestSupport.h"
#include "tests/support/Patience.h"

namespace tamarindle {
namespace {

using namespace test;

// A parameter of the table test. The fields are unpacked by position there, so their order
// matters.
struct Row {
    ToolKind kind;
    FileFormat format;
    int count;  // inputs of the format
};

// Every tool on each format it is offered for: one file, or two for the
// tools that combine files.
std::vector<Row> everyRow() {
    // The rows come from the engine's own lists, so a newly offered tool or format is tested
    // without a change here. With two files the lists also hold tools that treat each file by
    // itself; those are left out, as their one-file row covers them.
    std::vector<Row> rows;
    for (const FileFormat format : FileFormat::allCases()) {
        for (const ToolKind kind : ToolKind::tools({format})) rows.push_back({kind, format, 1});
        for (const ToolKind kind : ToolKind::tools({format, format}))
            if (kind.combinesFiles()) rows.push_back({kind, format, 2});
    }
    return rows;
}

// The name the output of a tool on a sample is published under.
std::string outputName(ToolKind kind, FileFormat format) {
    // Starts from the input's extension and changes it where the tool writes another container.
    // M4V becomes mp4. WebM becomes mp4 when it is encoded again, but mkv when the streams are
    // only copied: cleaning a WebM gives "sample Cleaned.mkv", cropping it "sample Cropped.mp4".
    std::string extension(format.fileExtension());
    const bool copiesStreams = kind == ToolKind::removeMetadata || kind == ToolKind::muteVideo;
    if (format == FileFormat::mp4 || format == FileFormat::m4v || (format == FileFormat::webm && !copiesStreams))
        extension = "mp4";
    else if (format == FileFormat::webm)
        extension = "mkv";
    // Tools that combine files have a fixed name, since no single input could lend its own.
    // Snapshots, parts and pages go into a folder, so their names carry no extension.
    switch (kind) {
    case ToolKind::compress: return "sample Compressed." + extension;
    case ToolKind::removeMetadata: return "sample Cleaned." + extension;
    case ToolKind::cropImage:
    case ToolKind::cropVideo: return "sample Cropped." + extension;
    case ToolKind::videoSnapshots: return "sample Snapshots";
    case ToolKind::splitVideo: return "sample Parts";
    case ToolKind::createCollage: return "Photo Collage.png";
    case ToolKind::createPDF: return "Images.pdf";
    case ToolKind::mergePDF: return "Merged PDF.pdf";
    case ToolKind::splitPDF: return "sample Pages";
    case ToolKind::joinVideos: return "Joined Videos.mp4";
    case ToolKind::audioToVideo: return "sample Video.mp4";
    // An archive with a single item is published under that item's name, so the expected name
    // depends on what the sample archive holds.
    case ToolKind::extractArchive: return format == FileFormat::rar ? "test.bin" : "hello.txt";
    // The remaining tools use their title as the suffix: muting an MP4 gives "sample Remove
    // Audio.mp4".
    default: return "sample " + std::string(kind.title()) + "." + extension;
    }
}

// Options a tool accepts for a one-second sample.
ToolOptions optionsFor(ToolKind kind) {
    // The times lie within the sample's one second. The table test counts on them: two snapshot
    // times give two pictures, and one split time gives two parts. Tools not named here run with
    // the defaults.
    ToolOptions options;
    if (kind == ToolKind::trimVideo || kind == ToolKind::trimAudio) options.end = 0.6;
    if (kind == ToolKind::audioChannels) options.channels = 1;
    if (kind == ToolKind::changeVideoSpeed) options.speed = 2;
    if (kind == ToolKind::cropVideo || kind == ToolKind::cropImage) options.crop = {0, 0, 0.5, 0.5};
    if (kind == ToolKind::videoSnapshots) options.times = {0.2, 0.6};
    if (kind == ToolKind::splitVideo) options.times = {0.5};
    return options;
}

// Turns the expected exception into a value that can be compared. If the run succeeds, the test is
// marked as failed, but a placeholder failure is returned so that the caller can go on to its
// other checks.
ConversionFailure failureOfRun(const ToolEngine& engine, ToolKind kind, const std::vector<FileUrl>& inputs,
                               const ToolOptions& options = {}) {
    try {
        engine.run(kind, inputs, options);
    } catch (const ConversionFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return ConversionFailure::invalid("");
}

std::vector<FileUrl> urls(const std::vector<fs::path>& paths) {
    std::vector<FileUrl> result;
    for (const auto& path : paths) result.emplace_back(path);
    return result;
}

class ToolTable : public testing::TestWithParam<Row> {};

// The order of checks follows the kinds of result: first tools that publish nothing, then
// compressing that gained nothing, then exactly one output whose content is checked by its type.
TEST_P(ToolTable, RunsThroughTheDispatcher) {
    const auto [kind, format, count] = GetParam();
    TempDir dir;
    std::vector<fs::path> sources;
    for (int i = 0; i < count; ++i) {
        const std::string name = sampleName(format);
        // The first source keeps the plain sample name, on which outputName relies. A second gets
        // "2-" in front, so both fit in one folder.
        sources.push_back(dir / (i == 0 ? name : std::to_string(i + 1) + "-" + name));
        makeSample(sources.back(), format);
    }
    // Read before the run to prove afterwards, byte for byte, that no tool alters its sources.
    std::vector<std::string> originals;
    for (const auto& source : sources) originals.push_back(readFile(source));
    std::set<std::string> before = namesIn(dir.path());
    // No destination is given, so the output is expected in the folder of the source.
    const ToolEngine engine(realHelpers);

    ToolOptions options = optionsFor(kind);
    // The cover has a folder of its own. In the source folder it would appear in the listings,
    // which may hold only the sources and the output.
    TempDir coverFolder;
    if (kind == ToolKind::audioToVideo) {
        makeSample(coverFolder / "cover.png", FileFormat::png);
        options.cover = FileUrl(coverFolder / "cover.png");
        options.canvasWidth = 320;
        options.canvasHeight = 180;
    }
    const ToolResult result = engine.run(kind, urls(sources), options);
    EXPECT_TRUE(result.failures.empty());
    for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(readFile(sources[i]), originals[i]);

    // Reading codes yields data, not a file, so the folder must look as it did before.
    if (kind == ToolKind::readQRCode) {
        EXPECT_TRUE(result.outputs.empty());
        EXPECT_EQ(namesIn(dir.path()), before);
        return;
    }
    const std::string name = outputName(kind, format);
    if (result.outputs.empty()) {
        // Only compressing may publish nothing, and then says why.
        ASSERT_EQ(kind, ToolKind::compress);
        ASSERT_FALSE(result.notices.empty());
        // Only the last notice is compared, because advice about the format may come before it, as
        // it does for WAV.
        EXPECT_EQ(result.notices.back(), ToolEngine::alreadyOptimizedNotice);
        EXPECT_EQ(namesIn(dir.path()), before);
        return;
    }
    // Also holds for two inputs, as the two-file rows are all tools that combine. It has to stop
    // the test on a mismatch, since the lines below use that one output.
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(result.output().path(), dir / name);
    // The listing must have gained this one name and nothing else, which also rules out a staging
    // folder left behind.
    before.insert(name);
    EXPECT_EQ(namesIn(dir.path()), before);
    if (kind == ToolKind::compress) {
        // Compressing publishes a file only if it is smaller. The other outcome, no output and a
        // notice, has returned above.
        EXPECT_LT(fs::file_size(dir / name), fs::file_size(sources.front()));
    }
    TempDir work;
    if (kind == ToolKind::extractArchive) {
        EXPECT_FALSE(readFile(dir / name).empty());
    } else if (kind == ToolKind::videoSnapshots || kind == ToolKind::splitVideo) {
        EXPECT_EQ(namesIn(dir / name).size(), 2u);
    } else if (kind == ToolKind::splitPDF) {
        EXPECT_EQ(namesIn(dir / name), (std::set<std::string>{"Page 001.pdf", "Page 002.pdf"}));
    } else if (kind == ToolKind::createPDF || kind == ToolKind::mergePDF) {
        // A page of each image; the two pages of each sample PDF.
        const std::string pages = kind == ToolKind::createPDF ? "2" : "4";
        // The spaces match the column layout pdfinfo prints, and the line end keeps a count of 2
        // from matching 20. Two images give 1 + 1 = 2 pages, two sample PDFs 2 + 2 = 4.
        EXPECT_NE(commandOutput("pdfinfo " + quoted(dir / name), work).find("Pages:           " + pages + "\n"),
                  std::string::npos);
    } else {
        // The expected format is read from the published name, so a file whose content doesn't fit
        // its extension fails here.
        const FileFormat written =
            kind == ToolKind::createCollage ? FileFormat(FileFormat::png) : *FileFormat::fromFileName(name);
        expectReadableAs(dir / name, written, work);
    }
}

// Test names have the form tool_format, with _x2 added for two files. Without that ending, a tool
// offered for both one and two files would give the same name twice.
INSTANTIATE_TEST_SUITE_P(EveryTool, ToolTable, testing::ValuesIn(everyRow()),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.kind.rawValue()) + "_" +
                                    std::string(info.param.format.rawValue()) +
                                    (info.param.count > 1 ? "_x" + std::to_string(info.param.count) : "");
                         });

// An empty selection has its own message. Otherwise the selection is judged as a whole: the MP3
// alone could be compressed, but one file of unknown format beside it makes the tool unavailable.
TEST(ToolEngineTest, RefusesWhatNoToolTakes) {
    TempDir dir;
    const fs::path tone = dir / "tone.mp3";
    makeSample(tone, FileFormat::mp3);
    const fs::path unknown = dir.write("notes.xyz", "x");
    const ToolEngine engine(realHelpers);
    EXPECT_EQ(failureOfRun(engine, ToolKind::compress, {}), ConversionFailure::invalid("Choose a source file."));
    const auto notAvailable = ConversionFailure::invalid("This tool is not available for the selected files.");
    EXPECT_EQ(failureOfRun(engine, ToolKind::compress, urls({tone, unknown})), notAvailable);
    EXPECT_EQ(failureOfRun(engine, ToolKind::cropImage, urls({tone})), notAvailable);
    EXPECT_EQ(failureOfRun(engine, ToolKind::createCollage, urls({tone, tone})), notAvailable);

    // Cancelled before the run begins, so the engine has to look at the state it was given and not
    // only react to a later cancel.
    const auto cancellation = ProcessCancellation::create();
    cancellation->cancel();
    EXPECT_TRUE(
        failureOfRun(ToolEngine(realHelpers, cancellation), ToolKind::removeMetadata, urls({tone})).isCancelled());
    // Neither the refusals nor the cancelled run may have written anything.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"tone.mp3", "notes.xyz"}));
}

// One output per input, each beside its own source; a notice is prefixed
// with its file's name; a failing file becomes a ToolItemFailure.
TEST(ToolEngineTest, RunsEachInputOnItsOwn) {
    TempDir dir;
    const fs::path first = dir / "first.mp3";
    fs::create_directory(dir / "other");
    const fs::path second = dir / "other" / "second.mp3";
    const fs::path loud = dir / "loud.wav";
    makeSample(first, FileFormat::mp3);
    makeSample(second, FileFormat::mp3);
    makeSample(loud, FileFormat::wav);
    const fs::path broken = dir.write("broken.mp3", "not audio at all");
    const ToolEngine engine(realHelpers);

    std::vector<double> reported;
    // The broken file comes last and doesn't undo the two outputs before it. With at least one
    // success the run returns and lists the failure instead of throwing.
    const ToolResult cleaned = engine.run(ToolKind::removeMetadata, urls({first, second, broken}), {},
                                          [&](double value) { reported.push_back(value); });
    EXPECT_EQ(cleaned.outputs, urls({dir / "first Cleaned.mp3", dir / "other" / "second Cleaned.mp3"}));
    ASSERT_EQ(cleaned.failures.size(), 1u);
    EXPECT_EQ(cleaned.failures[0].source, FileUrl(broken));
    EXPECT_FALSE(cleaned.failures[0].message.empty());
    // Equal neighbours are allowed, but progress may not go back when the next input starts. It
    // ends at 1 although the last file failed.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 1);

    // A file that gives only notices still makes the run a success.
    const fs::path brokenWave = dir.write("broken.wav", "not audio either");
    // With two inputs, both notices carry the file's name in front. A run on a single file gives
    // them bare, as the animated image test expects.
    const ToolResult compressed = engine.run(ToolKind::compress, urls({loud, brokenWave}), {});
    EXPECT_TRUE(compressed.outputs.empty());
    EXPECT_EQ(compressed.notices,
              (std::vector<std::string>{
                  "loud.wav: WAV audio is uncompressed. Convert it to FLAC (lossless) or M4A to make it smaller.",
                  "loud.wav: " + std::string(ToolEngine::alreadyOptimizedNotice)}));
    EXPECT_EQ(compressed.failures.size(), 1u);

    // When every file fails, the run fails with the first one's failure.
    const fs::path alsoBroken = dir.write("also broken.mp3", "");
    const ConversionFailure failure = failureOfRun(engine, ToolKind::removeMetadata, urls({broken, alsoBroken}));
    // The exception carries the same text that the partly successful run recorded for this file,
    // so a cause reads alike whether it is thrown or listed.
    EXPECT_EQ(failure.errorDescription(), cleaned.failures[0].message);
    EXPECT_FALSE(hasStagingFolder(dir.path()));
}

// A cancel in the second of three inputs ends the run; the first output
// stays published.
TEST(ToolEngineTest, ACancelInTheSecondInputKeepsTheFirstOutput) {
    TempDir dir;
    std::vector<fs::path> sources;
    for (const std::string name : {"a.mp4", "b.mp4", "c.mp4"}) {
        sources.push_back(dir / name);
        makeSample(sources.back(), FileFormat::mp4);
    }
    const auto cancellation = ProcessCancellation::create();
    const ToolEngine engine(realHelpers, cancellation);
    try {
        // Each of three inputs fills a third of the progress, so a value above 1/3 means the
        // second has begun. The small margin keeps a rounded 1/3, reported as the first one ends,
        // from cancelling too early.
        engine.run(ToolKind::muteVideo, urls(sources), {}, [&](double value) {
            if (value > 1.0 / 3 + 1e-9) cancellation->cancel();
        });
        ADD_FAILURE() << "the run finished";
    } catch (const ConversionFailure& failure) {
        EXPECT_TRUE(failure.isCancelled()) << failure.what();
    }
    // Only the first output is added. The second input, cancelled midway, leaves no partial file,
    // and the third is never started.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a.mp4", "b.mp4", "c.mp4", "a Remove Audio.mp4"}));
}

// A source saved again while its tool runs is never published from.
TEST(ToolEngineTest, ASourceChangedDuringTheRunIsNotPublished) {
    TempDir dir;
    const fs::path first = dir / "first.mp4";
    const fs::path second = dir / "second.mp4";
    makeSample(first, FileFormat::mp4);
    makeSample(second, FileFormat::mp4);
    const ToolEngine engine(realHelpers);
    // With two inputs the first fills the range from 0 to 0.5, so the file is touched only while
    // its own tool runs. A null time argument sets its times to now; the content stays the same,
    // so the change of time alone has to be noticed.
    const auto touchFirst = [&](double value) {
        if (value > 0 && value < 0.5) ::utimensat(AT_FDCWD, first.c_str(), nullptr, 0);
    };
    const ToolResult result = engine.run(ToolKind::muteVideo, urls({first, second}), {}, touchFirst);
    // The changed source becomes a listed failure, and the second file is still published.
    EXPECT_EQ(result.outputs, urls({dir / "second Remove Audio.mp4"}));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].message, "The source changed during conversion. Try again after saving it.");

    const auto touchAlways = [&](double value) {
        // A single input fills the whole range, so no upper limit is needed. As no file succeeds,
        // the run throws, and the kind of the failure can be checked.
        if (value > 0) ::utimensat(AT_FDCWD, first.c_str(), nullptr, 0);
    };
    try {
        engine.run(ToolKind::muteVideo, urls({first}), {}, touchAlways);
        ADD_FAILURE() << "published";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure.kind(), ConversionFailure::Kind::changedSource);
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"first.mp4", "second.mp4", "second Remove Audio.mp4"}));
}

// The content folder is both the origin of the archives and the destination of the extraction, so
// the names of the items are already taken there and the numbering shows.
TEST(ToolEngineTest, ExtractionPublishesASingleItemUnderItsOwnName) {
    TempDir dir;
    const fs::path content = dir / "content";
    fs::create_directories(content / "Holiday");
    writeText(content / "Holiday" / "day.txt", "sun\n");
    writeText(content / "notes.md", "notes\n");
    writeText(content / ".hidden", "x\n");
    mustRun("bsdtar -cf " + quoted(dir / "folder.tar") + " -C " + quoted(content) + " Holiday");
    mustRun("bsdtar -cf " + quoted(dir / "file.tar") + " -C " + quoted(content) + " notes.md");
    mustRun("bsdtar -cf " + quoted(dir / "two.tar") + " -C " + quoted(content) + " Holiday notes.md");
    mustRun("bsdtar -cf " + quoted(dir / "hidden.tar") + " -C " + quoted(content) + " .hidden");
    const ToolEngine engine(realHelpers, nullptr, FileUrl(dir / "content"));
    const auto extract = [&](const std::string& name) {
        return engine.run(ToolKind::extractArchive, urls({dir / name}), {}).output().path().filename().string();
    };
    // A taken folder name gets its number at the end, a taken file name before the extension. An
    // archive with two items, or with only a hidden one, is not unwrapped: it gives a folder named
    // after the archive.
    EXPECT_EQ(extract("folder.tar"), "Holiday 2");
    EXPECT_EQ(extract("file.tar"), "notes 2.md");
    EXPECT_EQ(extract("two.tar"), "two");
    EXPECT_EQ(extract("hidden.tar"), "hidden");
    // Not only the name but also the tree below the unwrapped folder must arrive.
    EXPECT_EQ(readFile(content / "Holiday 2" / "day.txt"), "sun\n");
}

// A plan holds the item's path, its name without the extension, the extension without its dot, and
// whether it is a folder. No plan means that the extracted folder is to be kept as it is.
TEST(ToolEngineTest, UnwrapsOnlyASingleVisibleFolderOrFile) {
    TempDir dir;
    // Makes a fresh folder for each case and fills it before asking for the plan, so the cases
    // can't affect each other.
    const auto folderWith = [&](const std::string& name, const std::function<void(const fs::path&)>& fill) {
        const fs::path folder = dir / name;
        fs::create_directory(folder);
        fill(folder);
        return ToolEngine::unwrapSingleFolder(folder);
    };
    using Plan = ToolEngine::OutputPlan;
    EXPECT_EQ(folderWith("a", [](const fs::path& f) { fs::create_directory(f / "Inner"); }),
              (Plan{dir / "a" / "Inner", "Inner", "", true}));
    // Only the part after the last dot counts as the extension: "photo.tar.gz" splits into
    // "photo.tar" and "gz".
    EXPECT_EQ(folderWith("b", [](const fs::path& f) { writeText(f / "photo.tar.gz", ""); }),
              (Plan{dir / "b" / "photo.tar.gz", "photo.tar", "gz", false}));
    EXPECT_EQ(folderWith("c", [](const fs::path& f) { writeText(f / "README", ""); }),
              (Plan{dir / "c" / "README", "README", "", false}));
    // A dot at the very end has no extension after it, so it stays in the name. Split off, it
    // would be lost when name and extension are joined again.
    EXPECT_EQ(folderWith("d", [](const fs::path& f) { writeText(f / "x.", ""); }),
              (Plan{dir / "d" / "x.", "x.", "", false}));
    EXPECT_EQ(folderWith("e", [](const fs::path& f) { writeText(f / ".profile", ""); }), std::nullopt);
    // The link leads to an existing folder and is still not unwrapped: a link counts as neither a
    // folder nor a file here.
    EXPECT_EQ(folderWith("f", [](const fs::path& f) { fs::create_directory_symlink("/tmp", f / "link"); }),
              std::nullopt);
    EXPECT_EQ(folderWith("g", [](const fs::path&) {}), std::nullopt);
    EXPECT_EQ(folderWith("h", [](const fs::path& f) { writeText(f / "1", ""), writeText(f / "2", ""); }),
              std::nullopt);
    // A folder that doesn't exist gives no plan and no exception, just like an empty one.
    EXPECT_EQ(ToolEngine::unwrapSingleFolder(dir / "missing"), std::nullopt);
}

// A named pipe would block open() for good: every tool stamps its inputs,
// and refuses the pipe, before any engine opens it.
TEST(ToolEngineTest, NamedPipesFailAtOnceInEveryTool) {
    TempDir dir;
    const ToolEngine engine(realHelpers);
    for (const std::string extension : {"png", "zip", "pdf", "mp4", "txt"}) {
        const fs::path fifo = dir / ("x." + extension);
        const fs::path other = dir / ("y." + extension);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0);
        const FileFormat format = *FileFormat::fromFileName(fifo.filename().string());
        std::vector<std::pair<ToolKind, std::vector<FileUrl>>> runs;
        for (const ToolKind kind : ToolKind::tools({format})) runs.push_back({kind, urls({fifo})});
        for (const ToolKind kind : ToolKind::tools({format, format})) runs.push_back({kind, urls({fifo, other})});
        // Text files are offered no tool, so the loop would have nothing to run. Compressing
        // stands in, to check that the refusal comes at once as well.
        if (runs.empty()) runs.push_back({ToolKind::compress, urls({fifo})});
        for (const auto& [kind, inputs] : runs) {
            // Runs on a thread of its own so that the wait can time out. The future's destructor
            // waits for that thread, so a blocked run would hang the test unless it is released
            // below.
            auto attempt = std::async(std::launch::async, [&] { return failureOfRun(engine, kind, inputs); });
            if (attempt.wait_for(test::kPatience) != std::future_status::ready) {
                // Release a blocked reader so that the test can end.
                for (const auto& pipe : {fifo, other}) ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
                ADD_FAILURE() << kind.rawValue() << " on " << fifo << " blocked";
            }
            // For text files the choice of tool is refused first, so the inputs' file type is
            // never reported.
            const std::string expected = format == FileFormat::txt
                                             ? "This tool is not available for the selected files."
                                             : "Only regular files are supported.";
            EXPECT_EQ(attempt.get().message(), expected) << kind.rawValue() << " on " << fifo;
        }
    }
    EXPECT_FALSE(hasStagingFolder(dir.path()));
}

// An image brought down to the size limit is published even when its file
// grew; without a limit the larger file is not.
TEST(ToolEngineTest, AnImageReducedToTheLimitIsKeptEvenWhenLarger) {
    // The source is saved at quality 5, which makes it so small that even the reduced picture,
    // saved again, takes more bytes.
    TempDir dir;
    const fs::path noisy = dir / "noisy.jpg";
    makeImage(noisy, "-size 1600x1200 xc:gray +noise Random -quality 5");
    ToolOptions limited;
    limited.imageLimit = 1000;
    const ToolEngine engine(realHelpers);
    const ToolResult reduced = engine.run(ToolKind::compress, urls({noisy}), limited);
    ASSERT_EQ(reduced.outputs.size(), 1u);
    const fs::path output = reduced.output().path();
    // The limit applies to the longer side: 1600 becomes 1000, a factor of 0.625, and 1200 becomes
    // 750.
    EXPECT_EQ(firstLine(commandOutput("identify -format '%wx%h\\n' " + quoted(output), dir)), "1000x750");
    EXPECT_GT(fs::file_size(output), fs::file_size(noisy));

    // The same file without a limit: no dimensions were asked for, so the size in bytes decides
    // and nothing is published.
    const ToolResult unlimited = engine.run(ToolKind::compress, urls({noisy}), {});
    EXPECT_TRUE(unlimited.outputs.empty());
    EXPECT_EQ(unlimited.notices.back(), ToolEngine::alreadyOptimizedNotice);
}

// Animated PNG and WebP keep their frames when their metadata goes; what
// would flatten an animation is refused.
TEST(ToolEngineTest, AnimatedImagesKeepTheirAnimationOrAreRefused) {
    TempDir dir;
    const fs::path apng = dir / "moving.png";
    const fs::path webp = dir / "moving.webp";
    // Five frames a second for 0.6 seconds make three frames, enough to count as an animation.
    makeClip(apng, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=0.6", "-plays", "0", "-f", "apng"});
    makeClip(webp, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=0.6", "-c:v", "libwebp", "-loop", "0"});
    mustRun("exiftool -overwrite_original -Comment=secret " + quoted(apng));
    const ToolEngine engine(realHelpers);

    for (const fs::path& source : {apng, webp}) {
        const fs::path cleaned = engine.run(ToolKind::removeMetadata, urls({source}), {}).output().path();
        EXPECT_EQ(cleaned.filename(), source.stem().string() + " Cleaned" + source.extension().string());
        EXPECT_TRUE(ImageEngine::isAnimated(cleaned)) << cleaned;
        // With -s3 exiftool prints only the value, and nothing at all if the tag is missing, so
        // empty output means the comment is gone.
        EXPECT_EQ(commandOutput("exiftool -s3 -Comment " + quoted(cleaned), dir), "");
    }

    // Without a limit the animated PNG is accepted and simply can't be made smaller, which gives a
    // notice and no failure.
    const ToolResult kept = engine.run(ToolKind::compress, urls({apng}), {});
    EXPECT_TRUE(kept.outputs.empty());
    EXPECT_EQ(kept.notices, std::vector<std::string>{std::string(ToolEngine::alreadyOptimizedNotice)});
    ToolOptions limited;
    // The picture is 64 pixels wide, so a limit of 32 calls for scaling, and that is what gets
    // refused. The WebP below is refused even without a limit.
    limited.imageLimit = 32;
    EXPECT_EQ(failureOfRun(engine, ToolKind::compress, urls({apng}), limited).message(),
              "Compressing animated PNG images isn’t supported — the animation would be lost. Convert it to another "
              "format instead.");
    EXPECT_EQ(failureOfRun(engine, ToolKind::compress, urls({webp})).message(),
              "Compressing animated WEBP images isn’t supported — the animation would be lost. Convert it to another "
              "format instead.");
    EXPECT_EQ(failureOfRun(engine, ToolKind::cropImage, urls({apng})).message(),
              "Crop isn’t supported for animated PNG images — the animation would be lost.");
    // Each source has gained only its cleaned copy; the refused runs added nothing. The text file
    // comes from commandOutput, which was given this folder to work in.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"moving.png", "moving.webp", "moving Cleaned.png",
                                                           "moving Cleaned.webp", "command-output.txt"}));
}

TEST(ToolEngineTest, InspectsMediaForTheEditor) {
    TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    makeSample(clip, FileFormat::mp4);
    const MediaDetails details = ToolEngine(realHelpers).inspect(FileUrl(clip));
    EXPECT_EQ(details.width, 160);
    EXPECT_EQ(details.height, 120);
    EXPECT_TRUE(details.hasAudio);
    // The length may be a little off one second, since encoded audio comes in whole frames that
    // needn't end exactly there.
    EXPECT_NEAR(details.duration, 1, 0.1);
}

}  // namespace
}  // namespace tamarindle
