// One image file to one target: compressed SVG expanded, SVG drawn, an
// animation kept, several frames gathered into one document or written as a
// folder of pages, a single frame written as one file.
#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProcessCapture.h"
#include "core/WholeFile.h"
#include "engines/document/docx/DocxPackage.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageToolSupport.h"
#include "engines/image/ImageWriterTables.h"
#include "platform/pdf/PdfCanvas.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace tamarindle {

namespace {

namespace fs = std::filesystem;

// An expansion this large (or larger) is refused.
constexpr std::int64_t maxExpandedSVG = 50'000'000;
// Shared by both checks in expandSVG, so the user sees one message whichever of them catches the
// size.
const char* const tooLargeSVG = "The SVG is too large.";

// Judged by the extension alone, in any letter case: "logo.SVGZ" counts, while compressed data
// under ".svg" does not.
bool isCompressedSVG(const fs::path& source) {
    std::string extension = source.extension().string();
    // The unsigned char parameter matters, because tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".svgz";
}

// gzip's expansion of the file, written as "expanded.svg" in the work
// folder. gzip runs under a cap of its own, so that an expansion past the
// limit stops it early and is told apart from other failures.
fs::path expandSVG(const fs::path& source, const EngineRunner& runner, const fs::path& workFolder) {
    const EngineRunner capped(runner.directory(), runner.cancellation(), maxExpandedSVG,
                              runner.maximumDiagnosticBytes());
    std::string expanded;
    try {
        // With -dc gzip writes to standard output and leaves the source in place.
        expanded = capped.run("/usr/bin/gzip", {"-dc", source.string()}, workFolder);
    } catch (const CaptureLimitExceeded&) {
        throw ConversionFailure::invalid(tooLargeSVG);
    }
    // The limit itself is already too much, so a result of exactly 50,000,000 bytes that passed
    // the cap is refused here.
    if (static_cast<std::int64_t>(expanded.size()) >= maxExpandedSVG) throw ConversionFailure::invalid(tooLargeSVG);
    // The ".svg" ending is needed: convert looks at the file name to choose the SVG road.
    const fs::path file = workFolder / "expanded.svg";
    writeWholeFile(file, expanded, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return file;
}

// The canvas is created on the output file, receives the frames and is closed by finish. Notices
// collected while drawing are returned only if the closing succeeds.
RouteOutcome convertToPDF(const ImageEngine::SourceImage& source, std::size_t count, const fs::path& output,
                          const ConversionSettings& settings, const EngineRunner& runner,
                          const ProgressScope& progress) {
    const std::unique_ptr<PdfCanvas> canvas = ImageEngine::createPDF(output);
    // A failed drawing leaves the canvas to close the file on its way out.
    RouteOutcome outcome = ImageEngine::writePDF(source, count, *canvas, settings.preserveMetadata, runner, progress);
    try {
        canvas->finish();
    } catch (const ConversionFailure& failure) {
        // Only engine failures get the general message; the other kinds pass on unchanged and keep
        // their own text.
        if (failure.kind() == ConversionFailure::Kind::engine) throw ConversionFailure::engine("Unable to create PDF.");
        throw;
    }
    return outcome;
}

// Builds the whole body in memory before the package is written, so all the encoded pictures are
// held at once.
RouteOutcome convertToDOCX(const ImageEngine::SourceImage& source, std::size_t count, const fs::path& output,
                           const ConversionSettings& settings, const EngineRunner& runner, const fs::path& workFolder) {
    std::vector<DOCXBlock> blocks;
    RouteOutcome outcome;
    for (std::size_t i = 0; i < count; ++i) {
        checkCancelled(runner);
        // Breaks stand between pictures, not after the last one: three frames give five blocks.
        if (i > 0) blocks.emplace_back(DOCXPageBreak{});
        // The pictures share one list of notices, which lets makeDOCXPicture leave out the
        // transparency notice when an earlier frame has already added it.
        blocks.emplace_back(ImageEngine::makeDOCXPicture(source, i, settings, outcome.notices));
    }
    DocxPackage::writeDOCX(blocks, output, runner, workFolder, PageSize::ofLocale());
    return outcome;
}

// Writes each frame as a file of its own in a new folder at the output path. A failure or
// cancellation part way leaves the pages already written in that folder.
RouteOutcome convertToFolder(const ImageEngine::SourceImage& source, std::size_t count, FileFormat target,
                             const fs::path& output, const ConversionSettings& settings, const EngineRunner& runner,
                             const ProgressScope& progress) {
    // mkdir also fails when the path exists, so pages are not mixed into an older folder. The
    // process umask narrows the 0777.
    if (::mkdir(output.c_str(), 0777) != 0) {
        const int error = errno;
        throw posixFailure(error, output.string());
    }
    RouteOutcome outcome{true, {}};
    for (std::size_t i = 0; i < count; ++i) {
        checkCancelled(runner);
        const std::string name = ImageEngine::frameFileName(static_cast<long long>(i), static_cast<long long>(count),
                                                            target.fileExtension());
        // Each page reports into its own share of the progress, and the line after the notices
        // then marks that share as complete: after page two of four the total is 0.5.
        const RouteOutcome page =
            ImageEngine::saveSingleImage(source, i, target, output / name, settings, runner,
                                         progress.child(static_cast<int>(i), static_cast<int>(count)));
        for (const std::string& notice : page.notices) outcome.addNotice(notice);
        progress.report(static_cast<double>(i + 1) / static_cast<double>(count));
    }
    return outcome;
}

}  // namespace

// Names the two cases in which convert uses its work folder: expanding an .svgz and packing a
// DOCX. A new use of that folder in convert has to be added here as well.
bool ImageEngine::writesBesideOutput(const fs::path& source, FileFormat target) {
    return isCompressedSVG(source) || target == FileFormat::docx;
}

// The order of the decisions matters: SVG leaves before anything is opened as a bitmap source,
// animations before the target is considered, and the targets that gather frames before the frame
// count is.
RouteOutcome ImageEngine::convert(const fs::path& source, FileFormat target, const fs::path& output,
                                  const ConversionSettings& settings, const EngineRunner& runner,
                                  const fs::path& workFolder, const ProgressScope& progress) {
    const fs::path file = isCompressedSVG(source) ? expandSVG(source, runner, workFolder) : source;
    // Taken from the file actually used, so an expanded .svgz is recognised as "expanded.svg".
    const std::optional<FileFormat> format = FileFormat::fromFileName(file.filename().string());
    if (format && *format == FileFormat::svg) return convertSVG(file, target, output, settings, runner);

    const SourceImage record{file, openSource(file)};
    // Comes before the switch, so an animation takes this road for TIFF, PDF and DOCX too.
    if (isAnimated(record.source)) return convertAnimated(file, target, output, settings, runner);
    const std::size_t count = record.source->count();
    // These three hold any number of frames in one file; the remaining targets become a folder as
    // soon as there are two.
    switch (target) {
        case FileFormat::tiff: return writeTIFF(record, count, output, settings, runner, progress);
        case FileFormat::pdf: return convertToPDF(record, count, output, settings, runner, progress);
        case FileFormat::docx: return convertToDOCX(record, count, output, settings, runner, workFolder);
        default: break;
    }
    if (count >= 2) return convertToFolder(record, count, target, output, settings, runner, progress);
    return saveSingleImage(record, 0, target, output, settings, runner, progress);
}

// For callers that do not follow the progress.
RouteOutcome ImageEngine::convert(const fs::path& source, FileFormat target, const fs::path& output,
                                  const ConversionSettings& settings, const EngineRunner& runner,
                                  const fs::path& workFolder) {
    return convert(source, target, output, settings, runner, workFolder, ProgressScope::silent());
}

// Tries first to have the frame written straight from the source, and decodes it only if that
// yields nothing. The notices below belong to the decoding road; the first road returns its own.
RouteOutcome ImageEngine::saveSingleImage(const SourceImage& source, std::size_t index, FileFormat target,
                                          const fs::path& output, const ConversionSettings& settings,
                                          const EngineRunner& runner, const ProgressScope& progress) {
    checkCancelled(runner);
    if (std::optional<RouteOutcome> kept = writeImage(source, index, target, output, settings, std::nullopt, nullptr))
        return *kept;
    RouteOutcome outcome;
    if (hasGainMap(source.source, index)) outcome.notices.emplace_back(hdrNotice);
    // Turns the frame into what the target's writer accepts, which for JPEG may mean laying it
    // over white.
    PreparedImage prepared = prepareForWriter(decode(source.source, index), target);
    if (prepared.flattened) outcome.notices.emplace_back(jpegTransparencyNotice);
    // Has to live until the write is done, because the settings and the WebP encoder receive only
    // a pointer to it.
    const std::optional<image::ImageMetadata> metadata = keptMetadata(source.source, index, settings.preserveMetadata);
    // The quality setting serves as an index, so its values and the entries of both tables must
    // stay in step.
    const auto quality = static_cast<std::size_t>(settings.quality);
    // WebP goes through its own encoder, which is given the runner and progress; no resolution is
    // passed on to it.
    if (target == FileFormat::webp) {
        encodeWebP(prepared.image, output, false, metadata ? &*metadata : nullptr, runner, lossyQualityTable[quality],
                   progress);
        return outcome;
    }
    image::WriteSettings write;
    // JPEG has a quality table of its own; the other targets share the lossy one.
    write.quality = target == FileFormat::jpg ? jpegQualityTable[quality] : lossyQualityTable[quality];
    write.resolution = resolution(source.source, index);
    write.metadata = metadata ? &*metadata : nullptr;
    writeImage(prepared.image, target, output, write);
    return outcome;
}

}  // namespace tamarindle
