/*
 * Runs a tool over the chosen files and publishes what it makes. The public run turns failures
 * into ConversionFailure and leaves the work to perform, which checks the selection and then reads
 * QR codes in one pass, hands a lone file or a combining tool's files to runItem together, or
 * calls runItem file by file. In runItem an engine writes into the workspace of a transaction, the
 * sources are compared with stamps taken beforehand, and the commit comes last, so a failed or
 * cancelled item publishes nothing. The runner carries the cancellation that these steps share.
 */
#include "entry/ToolEngine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <exception>
#include <string_view>
#include <utility>

#include "core/ConversionFailure.h"
#include "core/FailureCause.h"
#include "core/OutputTransaction.h"
#include "core/ProcessCancellation.h"
#include "core/SourceStamp.h"
#include "core/WholeFile.h"
#include "entry/StagingSweep.h"
#include "entry/StoppableRun.h"
#include "engines/archive/ArchiveEngine.h"
#include "engines/document/PDFTools.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/PNGOptimizer.h"
#include "engines/media/MediaProbe.h"

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

ConversionFailure notForSelection() {
    return ConversionFailure::invalid("This tool is not available for the selected files.");
}

// Stamp i belongs to input i; verifyStamps compares by position, so it must be given the same list
// in the same order.
std::vector<SourceStamp> stampAll(const std::vector<FileUrl>& inputs) {
    std::vector<SourceStamp> stamps;
    stamps.reserve(inputs.size());
    for (const FileUrl& input : inputs) stamps.push_back(SourceStamp::of(input.path()));
    return stamps;
}

// Stamps every input again; one that changed ends the run.
void verifyStamps(const std::vector<FileUrl>& inputs, const std::vector<SourceStamp>& stamps) {
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (SourceStamp::of(inputs[i].path()) != stamps[i]) throw ConversionFailure::changedSource();
}

std::vector<fs::path> pathsOf(const std::vector<FileUrl>& inputs) {
    std::vector<fs::path> paths;
    paths.reserve(inputs.size());
    for (const FileUrl& input : inputs) paths.push_back(input.path());
    return paths;
}

// Keeps the order in which notices first came. An engine may give the same notice for several
// pages or files, and the user sees it once.
void appendOnce(std::vector<std::string>& notices, const std::vector<std::string>& more) {
    for (const std::string& notice : more)
        if (std::find(notices.begin(), notices.end(), notice) == notices.end()) notices.push_back(notice);
}

// The extension of a tool's output: the format's own ("tar.gz" for gzip),
// except that a video keeps only the containers the media tools write.
std::string outputExtension(const std::optional<FileFormat>& format, ToolKind kind) {
    // Without a format the extension is empty. Plans with a fixed extension, such as those for
    // PDFs and joined videos, do not use it.
    if (!format) return {};
    if (format->isVideo())
        return std::string(MediaToolJob::familyExtension(MediaToolJob::containerFamily(*format, kind)));
    return std::string(format->fileExtension());
}

// Pairs the place where the engine writes with the parts of the published name. Compressing a PDF
// with base "Report" writes "output.pdf" in the workspace, while the commit receives "Report", "
// Compressed" and "pdf".
ToolEngine::OutputPlan outputPlan(ToolKind kind, const std::string& base, const std::string& extension,
                                  const fs::path& workspace) {
    // The item's name in the workspace is fixed, so the source's name plays no part in the path
    // the engines are given.
    const auto file = [&](std::string name, std::string ext, std::string tag = {}) {
        return ToolEngine::OutputPlan{workspace / ("output." + ext), std::move(name), std::move(ext), false,
                                      std::move(tag)};
    };
    const auto folder = [&](std::string name, std::string tag = {}) {
        return ToolEngine::OutputPlan{workspace / "output", std::move(name), "", true, std::move(tag)};
    };
    // Tools that combine files have a fixed name and no tag, since no single source could name the
    // result. Each tag begins with its own space because it follows the base name directly.
    switch (kind) {
    case ToolKind::createPDF: return file("Images", "pdf");
    case ToolKind::mergePDF: return file("Merged PDF", "pdf");
    case ToolKind::joinVideos: return file("Joined Videos", "mp4");
    case ToolKind::createCollage: return file("Photo Collage", "png");
    case ToolKind::audioToVideo: return file(base, "mp4", " Video");
    case ToolKind::splitPDF: return folder(base, " Pages");
    case ToolKind::extractArchive: return folder(base);
    case ToolKind::videoSnapshots: return folder(base, " Snapshots");
    case ToolKind::splitVideo: return folder(base, " Parts");
    case ToolKind::compress: return file(base, extension, " Compressed");
    case ToolKind::removeMetadata: return file(base, extension, " Cleaned");
    case ToolKind::cropImage:
    case ToolKind::cropVideo: return file(base, extension, " Cropped");
    default: return file(base, extension, " " + std::string(kind.title()));
    }
}

}  // namespace

// Engines given the same sweep share its memory of swept folders. Without one the engine makes its
// own, which its copies then share.
ToolEngine::ToolEngine(std::optional<fs::path> engineDirectory, std::shared_ptr<ProcessCancellation> cancellation,
                       std::optional<FileUrl> destinationFolder, std::shared_ptr<StagingSweep> sweep)
    : runner_(std::move(engineDirectory), std::move(cancellation), EngineRunner::conversionOutputLimit,
              EngineRunner::conversionDiagnosticLimit),
      destinationFolder_(std::move(destinationFolder)),
      sweep_(sweep ? std::move(sweep) : std::make_shared<StagingSweep>()) {}

void ToolEngine::checkCancellation() const {
    // An engine built without a cancellation passes this check every time.
    if (const auto& cancellation = runner_.cancellation()) cancellation->check();
}

ToolResult ToolEngine::run(ToolKind kind, const std::vector<FileUrl>& inputs, const ToolOptions& options,
                           const ProgressScope::Handler& progress) const {
    const ProgressScope root = progress ? ProgressScope(progress) : ProgressScope::silent();
    // Progress starts at 0 before the selection is checked, and 1 is reported after success alone,
    // so a handler that saw 1 knows the run did not fail.
    root.report(0);
    try {
        ToolResult result = perform(kind, inputs, options, root);
        root.report(1);
        return result;
    } catch (...) {
        // Whatever was thrown, including standard library errors, leaves here as a
        // ConversionFailure, so callers have one type to catch.
        throw ConversionFailure::initFromError(std::current_exception());
    }
}

std::future<ToolResult> ToolEngine::runAsync(ToolKind kind, std::vector<FileUrl> inputs, ToolOptions options,
                                             ProgressScope::Handler progress, std::stop_token stop) const {
    // The task works on its own copy, which keeps it independent of how long this engine lives. A
    // runner without a cancellation gets a new one here; one that has it keeps it, so a stop then
    // also reaches other runs that share it.
    ToolEngine engine = *this;
    engine.runner_ = withCancellation(runner_);
    // Taken in a statement of its own because the engine is moved into the lambda below, and the
    // order in which call arguments are evaluated is not fixed.
    auto cancellation = engine.runner_.cancellation();
    return runStoppable(std::move(cancellation), std::move(stop),
                        [engine = std::move(engine), kind, inputs = std::move(inputs), options = std::move(options),
                         progress = std::move(progress)] { return engine.run(kind, inputs, options, progress); });
}

ToolResult ToolEngine::perform(ToolKind kind, const std::vector<FileUrl>& inputs, const ToolOptions& options,
                               const ProgressScope& progress) const {
    // The code further down calls front() on the inputs, which needs at least one.
    if (inputs.empty()) throw ConversionFailure::invalid("Choose a source file.");
    std::vector<FileFormat> formats;
    // One file of unknown format refuses the whole selection, before anything is read or written.
    for (const FileUrl& input : inputs) {
        const auto format = FileFormat::fromUrl(input);
        if (!format) throw notForSelection();
        formats.push_back(*format);
    }
    // What is offered depends on all the formats together, so the tool is checked against the
    // selection as a whole and not file by file.
    const auto offered = ToolKind::tools(formats);
    if (std::find(offered.begin(), offered.end(), kind) == offered.end()) throw notForSelection();
    checkCancellation();

    // Reading codes writes no output and so needs no transaction, but the stamps still frame it:
    // codes from a file that changed meanwhile are not returned. One failing file ends the reading
    // for all, unlike the loop further down.
    if (kind == ToolKind::readQRCode) {
        const auto stamps = stampAll(inputs);
        QRReading reading = readQRCodes(inputs, progress);
        verifyStamps(inputs, stamps);
        return ToolResult{{}, std::move(reading.codes), std::move(reading.notices), {}};
    }
    if (inputs.size() == 1 || kind.combinesFiles()) return runItem(kind, inputs, options, progress);

    // From here each file is an item of its own with its own transaction, and a failure is noted
    // while the others go on.
    ToolResult gathered;
    std::optional<ConversionFailure> firstFailure;
    const int count = static_cast<int>(inputs.size());
    for (int i = 0; i < count; ++i) {
        const FileUrl& input = inputs[static_cast<std::size_t>(i)];
        try {
            ToolResult item = runItem(kind, {input}, options, progress.child(i, count));
            gathered.outputs.insert(gathered.outputs.end(), item.outputs.begin(), item.outputs.end());
            // With several files a bare notice would not tell which one it concerns, so each is
            // given its file's name.
            for (const std::string& notice : item.notices)
                gathered.notices.push_back(namedNotice(input, notice));
        } catch (...) {
            ConversionFailure failure = ConversionFailure::initFromError(std::current_exception());
            // A cancellation is meant for the whole run: it ends the loop instead of being listed
            // as one file's failure.
            if (failure.isCancelled()) throw failure;
            gathered.failures.push_back(ToolItemFailure::of(input, failure));
            if (!firstFailure) firstFailure = std::move(failure);
        }
    }
    // If three files all fail, the first failure is thrown as the run's own. If one of them gave
    // an output or just a notice, the result is returned with the other two listed as failures.
    if (gathered.outputs.empty() && gathered.notices.empty() && firstFailure) throw *firstFailure;
    return gathered;
}

MediaDetails ToolEngine::inspect(const FileUrl& file) const {
    return MediaDetails::parse(runner_.probe(file.path(), file.path().parent_path()));
}

// Looks for a folder that holds exactly one entry and returns a plan for that entry; none means
// the caller keeps its plan. An archive holding just the folder "Photos" is thus published as
// "Photos", without another folder around it.
std::optional<ToolEngine::OutputPlan> ToolEngine::unwrapSingleFolder(const fs::path& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) return std::nullopt;
    std::vector<std::string> names;
    bool failed = false;
    for (;;) {
        // readdir returns null both at the end and on an error, and sets errno for the error
        // alone, so it has to be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            failed = errno != 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    // After a failed read, one name may be just the first of several, so it does not count. A lone
    // hidden entry stays in its folder, where the user can see that something was extracted.
    if (failed || names.size() != 1 || names.front().starts_with('.')) return std::nullopt;

    const std::string& name = names.front();
    const fs::path entry = folder / name;
    struct stat info {};
    // lstat does not follow links: a lone symbolic link is neither folder nor regular file here
    // and stays wrapped.
    if (::lstat(entry.c_str(), &info) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return OutputPlan{entry, name, "", true};
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    // Splits at the last dot: "notes.txt" gives "notes" and "txt", "data.tar.gz" gives "data.tar"
    // and "gz". "README" and "name." have no extension to split off and keep their whole name.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return OutputPlan{entry, name, "", false};
    return OutputPlan{entry, name.substr(0, dot), name.substr(dot + 1), false};
}

std::vector<std::string> ToolEngine::runMediaTool(ToolKind kind, const std::vector<FileUrl>& inputs,
                                                 const ToolOptions& options, const fs::path& output,
                                                 const fs::path& workspace, const ProgressScope& progress) const {
    const FileUrl& first = inputs.front();
    const auto format = FileFormat::fromUrl(first);
    if (!format) throw ConversionFailure::invalid("This media tool is not supported.");
    MediaToolJob job;
    job.runner = runner_;
    // A plain pointer to this engine. The job is local and finishes before the method returns, so
    // it cannot outlive what it points to.
    job.tools = this;
    job.kind = kind;
    job.sources = pathsOf(inputs);
    job.source = first.path();
    job.format = *format;
    // Removing metadata from a GIF goes without a probe; the job's json then keeps its initial
    // value, and the MediaProbe below is built from that.
    if (!(kind == ToolKind::removeMetadata && *format == FileFormat::gif))
        job.json = runner_.probe(first.path(), workspace);
    job.probe = MediaProbe(job.json);
    job.output = output;
    job.options = options;
    job.workspace = workspace;
    job.progress = progress;
    job.run();
    return job.notices;
}

// Expects an image that is not animated; runItem sends animated ones to runAnimatedImageTool
// before it gets here.
RouteOutcome ToolEngine::runStillImageTool(ToolKind kind, FileFormat format, const fs::path& source,
                                          const ToolOptions& options, const fs::path& output, const fs::path& workspace,
                                          const ProgressScope& progress) const {
    switch (kind) {
    case ToolKind::compress:
        return ImageEngine::compress(source, format, output, options.strong, options.imageLimit, runner_, workspace,
                                     progress);
    case ToolKind::removeMetadata:
        return ImageEngine::removeMetadata(source, format, output, runner_, progress);
    case ToolKind::cropImage:
        return ImageEngine::crop(source, format, output, runner_, progress, options.crop);
    default: throw ConversionFailure::invalid("This tool is not available for images.");
    }
}

// Takes the few jobs that can keep every frame and refuses the rest, rather than publish a still
// picture in place of an animation.
void ToolEngine::runAnimatedImageTool(ToolKind kind, FileFormat format, const fs::path& source,
                                      const ToolOptions& options, const fs::path& output) const {
    const std::string label = format == FileFormat::png ? "animated PNG" : "animated " + format.displayName();
    const auto animationLost = [&] {
        return ConversionFailure::invalid(std::string(kind.title()) + " isn’t supported for " + label +
                                          " images — the animation would be lost.");
    };
    if (kind == ToolKind::compress) {
        // The size rule then publishes nothing, with its notice.
        if (format == FileFormat::png && options.imageLimit == 0) {
            // The copy is as large as the source, so the comparison in runItem finds no gain: 500
            // bytes against 500 returns the already-optimized notice and commits nothing.
            fs::copy_file(source, output);
            return;
        }
        throw ConversionFailure::invalid("Compressing " + label +
                                         " images isn’t supported — the animation would be lost. Convert it to "
                                         "another format instead.");
    }
    if (kind != ToolKind::removeMetadata) throw animationLost();
    // The chunks are copied as they are: a size no other road takes is
    // refused here too.
    const ImageEngine::Source opened = ImageEngine::openSource(source);
    // Each frame is checked, not just the first, and before any output is written.
    for (std::size_t i = 0; i < opened->count(); ++i) ImageEngine::requireDecodableSize(opened, i);
    switch (format) {
    case FileFormat::png: {
        const std::string bytes = readWholeFile(source);
        const auto stripped = PNGOptimizer::stripMetadata(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 1);
        // O_EXCL makes the write fail if the output already exists, instead of replacing it.
        writeWholeFile(output, std::string_view(reinterpret_cast<const char*>(stripped.data()), stripped.size()),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        return;
    }
    case FileFormat::webp:
        ImageEngine::removeWebPMetadata(source, 1, output);
        return;
    case FileFormat::heic: {
        // Here the frames are decoded and written anew, so the delays and the loop count have to
        // be handed over with them to keep the animation's timing.
        const ImageEngine::Animation animation = ImageEngine::decodeAnimation(source, runner_.cancellation());
        ImageEngine::writeAnimation(animation.frames, animation.delays, animation.loopCount, output, "public.heics");
        return;
    }
    default: throw animationLost();
    }
}

ToolResult ToolEngine::runItem(ToolKind kind, const std::vector<FileUrl>& inputs, const ToolOptions& options,
                               const ProgressScope& progress) const {
    const FileUrl& first = inputs.front();
    std::optional<FileFormat> format;
    // Takes the first format that is known. It decides the output's extension and which engine the
    // default case below picks.
    for (const FileUrl& input : inputs)
        if ((format = FileFormat::fromUrl(input))) break;

    // The cover is an option and not one of the inputs, so the stamps of the inputs do not cover
    // it; it gets its own, compared again before the commit.
    std::optional<SourceStamp> coverStamp;
    if (kind == ToolKind::audioToVideo && options.cover) coverStamp = SourceStamp::of(options.cover->path());
    // Taken before an engine opens a source, so that a change at any time during the work shows up
    // in the comparison.
    const auto stamps = stampAll(inputs);

    const fs::path destination = destinationFolder_ ? destinationFolder_->path() : first.path().parent_path();
    sweep_->sweepOnce(destination);
    // The transaction outlives the look at what a failure left behind.
    WorkPlaces places{pathsOf(inputs), destination, std::nullopt};
    if (coverStamp) places.sources.push_back(options.cover->path());
    std::optional<OutputTransaction> transaction;
    try {
        transaction.emplace(first.path(), destination);
        // Set once the transaction exists; if creating it fails, the explanation below is made
        // without a staging folder.
        places.staging = transaction->directory();
        const fs::path& workspace = transaction->directory();
        OutputPlan plan = outputPlan(kind, transaction->baseName(), outputExtension(format, kind), workspace);

        ToolResult result;
        switch (kind) {
        case ToolKind::extractArchive:
            ArchiveEngine::extract(first.path(), plan.item, runner_.cancellation(), progress);
            // The new plan points inside the extracted folder, so the commit publishes the lone
            // entry under its own name and leaves the folder around it behind.
            if (auto unwrapped = unwrapSingleFolder(plan.item)) plan = std::move(*unwrapped);
            break;
        case ToolKind::createCollage: renderCollage(inputs, options, plan.item); break;
        case ToolKind::createPDF:
            appendOnce(result.notices, PDFTools::create(pathsOf(inputs), plan.item, runner_, progress));
            break;
        case ToolKind::mergePDF: PDFTools::merge(pathsOf(inputs), plan.item, runner_, progress); break;
        case ToolKind::splitPDF:
            appendOnce(result.notices, PDFTools::split(first.path(), plan.item, runner_, progress));
            break;
        default:
            // The order of these tests matters: PDFs first, then whatever is not a still image
            // goes to the media tools, and animated images are split off before the still image
            // tools, which would not keep their frames.
            if (format == FileFormat::pdf) {
                if (kind == ToolKind::compress) {
                    PDFTools::compress(first.path(), plan.item, options.strong, runner_);
                } else if (kind == ToolKind::removeMetadata) {
                    appendOnce(result.notices, PDFTools::clean(first.path(), plan.item));
                } else {
                    throw ConversionFailure::invalid("This tool is not available for PDFs.");
                }
                break;
            }
            if (!format || !format->isStillImage()) {
                appendOnce(result.notices, runMediaTool(kind, inputs, options, plan.item, workspace, progress));
                break;
            }
            if (ImageEngine::isAnimated(first.path())) {
                runAnimatedImageTool(kind, *format, first.path(), options, plan.item);
                break;
            }
            appendOnce(
                result.notices,
                runStillImageTool(kind, *format, first.path(), options, plan.item, workspace, progress).notices);
            break;
        }

        // Has to come before the commit: an output made from a source that changed halfway may mix
        // old and new content, and must not be published.
        verifyStamps(inputs, stamps);
        if (coverStamp && SourceStamp::of(options.cover->path()) != *coverStamp)
            throw ConversionFailure::changedSource();
        checkCancellation();

        if (kind == ToolKind::compress) {
            const auto sourceSize = fs::file_size(first.path());
            const auto outputSize = fs::file_size(plan.item);
            // An image made to fit the size limit is kept even when it grew.
            const bool resized = format && format->isStillImage() && options.imageLimit >= 1 &&
                                 ImageEngine::pixelSize(first.path()) > options.imageLimit;
            // A 900 KB source that yields 900 KB or more is not worth publishing. The exception
            // needs a limit of at least 1 and a source above it: with a limit of 2000, an image of
            // 3000 is kept whatever its size in bytes.
            if (!resized && outputSize >= sourceSize) {
                result.notices.emplace_back(alreadyOptimizedNotice);
                // Returns with the transaction uncommitted, so the result carries the notice and
                // no output.
                return result;
            }
        }
        result.outputs.emplace_back(
            transaction->commit(plan.item, plan.baseName, plan.tag, plan.extension, runner_.cancellation()));
        return result;
    } catch (...) {
        // The transaction is still open at this point, so the staging folder named in places can
        // be examined while the failure is explained.
        throw explainFailure(ConversionFailure::initFromError(std::current_exception()), places);
    }
}

}  // namespace tamarindle
