#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/ConversionSettings.h"
#include "core/EngineRunner.h"
#include "core/FileFormat.h"
#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/archive/ArchiveLimits.h"
#include "engines/archive/ArchiveTranscoder.h"

namespace tamarindle {

// The archive engine's entry points: extraction into a folder, conversion of
// an archive into another archive format, and a folder written as RAR5.
struct ArchiveEngine {
    // Extracts every entry of the archive into `destination`, which must not
    // exist yet (its parent must). On failure neither the destination nor the
    // working folder is left behind. Reports 1 on success. Every caller
    // passes the default limits; smaller ones serve tests.
    static void extract(const std::filesystem::path& source, const std::filesystem::path& destination,
                        std::shared_ptr<ProcessCancellation> cancellation, const ProgressScope& progress,
                        const ArchiveLimits& limits = {});
    static void extract(const std::filesystem::path& source, const std::filesystem::path& destination);

    // Converts an archive or compressed file into `output` (created
    // exclusively) as zip, tar, gzip (a tar.gz, or a .gz of a single file)
    // or rar, at the settings' compression level. Spool files go into
    // `workspace`, which the caller owns. A failed conversion leaves no
    // output behind. Reports 1 on success. Returns what the source turned out
    // to be, which decides the gzip writer and so the output's extension.
    static ArchiveTranscoder::Layout convert(const std::filesystem::path& source, FileFormat target,
                                             const std::filesystem::path& output, const ConversionSettings& settings,
                                             const EngineRunner& runner, const std::filesystem::path& workspace,
                                             const ProgressScope& progress = {});

    // Writes the folder's tree as a stored RAR5 archive; symbolic links that
    // point outside the folder and special files are left out.
    static void archiveFolderAsRAR(const std::filesystem::path& folder, const std::filesystem::path& output);

    // Whether a symbolic link at `linkPath` (relative to the extracted
    // folder) with this target stays inside the folder: ".." only at the
    // start, no deeper than the link, and at least one named component.
    static bool isSafeLinkTarget(std::string_view target, std::string_view linkPath);
};

}  // namespace tamarindle
