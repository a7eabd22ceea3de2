#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/EngineRunner.h"
#include "core/FileUrl.h"
#include "core/MediaDetails.h"
#include "core/ProgressScope.h"
#include "core/QRResult.h"
#include "core/RouteOutcome.h"
#include "core/ToolKind.h"
#include "core/ToolOptions.h"
#include "core/ToolResult.h"
#include "engines/media/MediaToolJob.h"
#include "platform/image/Bitmap.h"

namespace tamarindle {

class ProcessCancellation;
class StagingSweep;

// The engine layer's entry point for the twenty file tools. It checks that
// the tool fits the files, runs the four combining tools once over all files
// and every other tool once per file (each in its slice of the progress),
// stages each output through an OutputTransaction, hands the work to the
// engine that does it, checks that the sources did not change meanwhile,
// applies the compress tool's "no smaller file" rule and folds outputs,
// notices and per-file failures into one ToolResult. A value made per batch,
// never shared between threads; it is the media tools' host.
class ToolEngine : public MediaToolHost {
public:
    // Where one run's result is staged and under which name it is committed.
    struct OutputPlan {
        std::filesystem::path item;
        std::string baseName;
        std::string extension;  // empty for a folder
        bool folder = false;
        // What the tool adds to the base name (" Cleaned"), kept whole when
        // a name too long is cut.
        std::string tag = {};
        friend bool operator==(const OutputPlan&, const OutputPlan&) = default;
    };

    // What a QR-code read found: the codes and the notices, in the order met.
    struct QRReading {
        std::vector<QRResult> codes;
        std::vector<std::string> notices;
    };

    static constexpr std::string_view alreadyOptimizedNotice = "Already optimized — no smaller file was produced.";
    static constexpr std::string_view binaryQRNotice =
        "A QR code with binary (non-text) content was found; Tamarindle can only show codes that hold text.";

    // A runner of the helper folder (default: the application folder's), the
    // cancellation and the conversion output limits. Engines that share a
    // sweep sweep each destination folder once between them (default: a
    // sweep of this engine's own).
    explicit ToolEngine(std::optional<std::filesystem::path> engineDirectory = std::nullopt,
                        std::shared_ptr<ProcessCancellation> cancellation = nullptr,
                        std::optional<FileUrl> destinationFolder = std::nullopt,
                        std::shared_ptr<StagingSweep> sweep = nullptr);

    const EngineRunner& runner() const override { return runner_; }
    // None means beside the first input of each run.
    const std::optional<FileUrl>& destinationFolder() const { return destinationFolder_; }

    // Runs the tool over the inputs; every failure is thrown as a
    // ConversionFailure. The handler gets fractions from 0 to 1 on the
    // working thread, with the progress lock held.
    ToolResult run(ToolKind kind, const std::vector<FileUrl>& inputs, const ToolOptions& options,
                   const ProgressScope::Handler& progress = nullptr) const;
    // run() on the shared worker pool; a stop requested through `stop`
    // while it runs cancels the run's ProcessCancellation (the runner's, or
    // a new one when it has none).
    std::future<ToolResult> runAsync(ToolKind kind, std::vector<FileUrl> inputs, ToolOptions options,
                                     ProgressScope::Handler progress = nullptr, std::stop_token stop = {}) const;

    // The checks, then one run over all inputs or one per input; a failing
    // input of several becomes a ToolItemFailure while another gave an
    // output or a notice.
    ToolResult perform(ToolKind kind, const std::vector<FileUrl>& inputs, const ToolOptions& options,
                       const ProgressScope& progress) const;
    // One run of the tool over the inputs, from staging to commit: at most
    // one output, its notices.
    ToolResult runItem(ToolKind kind, const std::vector<FileUrl>& inputs, const ToolOptions& options,
                       const ProgressScope& progress) const;

    // ffprobe's facts about a media file, for the tool editor.
    MediaDetails inspect(const FileUrl& file) const;

    // After an extraction into `folder`: the one entry it holds, to be
    // published in its place under its own name, when it holds exactly one
    // visible directory or regular file; otherwise none.
    static std::optional<OutputPlan> unwrapSingleFolder(const std::filesystem::path& folder);

    // Reads the QR codes of every input (raster images frame by frame, SVG,
    // PDF pages at 144 dpi), reporting each input done. The first failure
    // ends the read. The second form reports nothing and keeps only codes.
    QRReading readQRCodes(const std::vector<FileUrl>& inputs, const ProgressScope& progress) const;
    std::vector<QRResult> readQRCodes(const std::vector<FileUrl>& inputs) const;
    // Adds what one 8-bit grey or RGB bitmap holds: a code once per file and
    // page (once per file for an animation); the binary notice once.
    static void detectQRCodes(const image::Bitmap& bitmap, const FileUrl& source, std::optional<std::int64_t> page,
                              bool animated, std::vector<QRResult>& codes, std::vector<std::string>& notices);

    // Draws the collage of the inputs, in order, with the options' layout and
    // writes it as one PNG at `output`.
    void renderCollage(const std::vector<FileUrl>& inputs, const ToolOptions& options,
                       const std::filesystem::path& output) const;

private:
    void checkCancellation() const;
    // A media tool's job over the inputs, writing `output`; its notices.
    std::vector<std::string> runMediaTool(ToolKind kind, const std::vector<FileUrl>& inputs, const ToolOptions& options,
                                          const std::filesystem::path& output, const std::filesystem::path& workspace,
                                          const ProgressScope& progress) const;
    // Compressing, cleaning or cropping a still image; its notices.
    RouteOutcome runStillImageTool(ToolKind kind, FileFormat format, const std::filesystem::path& source,
                                   const ToolOptions& options, const std::filesystem::path& output,
                                   const std::filesystem::path& workspace, const ProgressScope& progress) const;
    // Removing the metadata of an animated PNG, WebP or HEIC, or compressing
    // an animated PNG without a size limit (a copy); anything else fails.
    void runAnimatedImageTool(ToolKind kind, FileFormat format, const std::filesystem::path& source,
                              const ToolOptions& options, const std::filesystem::path& output) const;

    EngineRunner runner_;
    std::optional<FileUrl> destinationFolder_;
    // Shared by copies: a folder swept once is not swept again.
    std::shared_ptr<StagingSweep> sweep_;
};

}  // namespace tamarindle
