/*
 * Extracts archives to folders, converts them to other formats and packs folders as RAR5.
 * Extraction and conversion share one path: a transcoder inspects the source, the resulting layout
 * picks the transcode call, and the entries flow into a sink that must be finished to complete the
 * output. Folder packing bypasses the transcoder and feeds sorted paths straight to the RAR5
 * writer. In all three, cleanup of the output starts only once its sink or writer has been
 * constructed.
 */
#include "engines/archive/ArchiveEngine.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/RemoveTemporaryItem.h"
#include "core/Uuid.h"
#include "engines/archive/ArchiveSink.h"
#include "engines/archive/ArchiveTranscoder.h"
#include "engines/archive/EntryName.h"
#include "engines/archive/FolderArchiveSink.h"
#include "engines/archive/GzipStreamWriter.h"
#include "engines/archive/PaxTarWriter.h"
#include "engines/archive/Rar5ArchiveWriter.h"
#include "engines/archive/SpoolFile.h"
#include "engines/archive/ZipArchiveWriter.h"

namespace tamarindle {

namespace {

void runLayout(const ArchiveTranscoder& transcoder, const ArchiveTranscoder::Layout& layout, ArchiveSink& sink) {
    if (layout.kind == ArchiveTranscoder::Layout::Kind::archive)
        transcoder.transcodeArchive(sink);
    else
        transcoder.transcodeSingleFile(sink, layout.name, layout.modified);
}

// A null cancellation means the run cannot be cancelled; the two-argument extract relies on this.
void throwIfCancelled(const std::shared_ptr<ProcessCancellation>& cancellation) {
    if (cancellation && cancellation->isCancelled()) throw ConversionFailure::cancelled();
}

// For gzip the layout decides the writer: a single file becomes a bare gzip stream, while an
// archive needs a tar inside it to keep its entries. Tar and RAR ignore the level.
std::unique_ptr<ArchiveSink> makeWriter(FileFormat target, bool singleFile, const std::filesystem::path& output,
                                        int level) {
    switch (target) {
    case FileFormat::gzip:
        if (singleFile) return std::make_unique<GzipStreamWriter>(output, level);
        return std::make_unique<PaxTarWriter>(output, true, level);
    case FileFormat::zip:
        return std::make_unique<ZipArchiveWriter>(output, level, ZipArchiveWriter::defaultZip64Threshold);
    case FileFormat::tar: return std::make_unique<PaxTarWriter>(output, false);
    case FileFormat::rar: return std::make_unique<Rar5ArchiveWriter>(output);
    default: throw ConversionFailure::invalid("Unsupported archive output.");
    }
}

// Adds the folder's items, given as sorted absolute paths under `prefix`.
void writeFolderEntries(Rar5ArchiveWriter& writer, const std::vector<std::string>& paths, const std::string& prefix);

}  // namespace

void ArchiveEngine::extract(const std::filesystem::path& source, const std::filesystem::path& destination,
                            std::shared_ptr<ProcessCancellation> cancellation, const ProgressScope& progress,
                            const ArchiveLimits& limits) {
    // Staging sits beside the destination under a random name, so concurrent extractions into the
    // same parent do not share a working folder.
    const auto staging = destination.parent_path() / (".extract-" + Uuid::random().text());
    const ArchiveTranscoder transcoder{source, staging, cancellation, progress, limits};
    // Both are declared outside the first try block because the second one, with its wider
    // cleanup, uses them.
    std::optional<ArchiveTranscoder::Layout> layout;
    std::unique_ptr<FolderArchiveSink> sink;
    try {
        layout = transcoder.inspect();
        sink = std::make_unique<FolderArchiveSink>(destination);
    } catch (...) {
        // Only staging is removed here. If constructing the sink throws, whatever stands at the
        // destination path is left alone, since this call may not have created it.
        removeTemporaryItem(staging);
        throw;
    }
    try {
        runLayout(transcoder, *layout, *sink);
        // A cancellation noticed only after the last entry still counts as a failure, so it takes
        // the cleanup path instead of finishing the sink.
        throwIfCancelled(cancellation);
        sink->finish();
    } catch (...) {
        removeTemporaryItem(destination);
        removeTemporaryItem(staging);
        throw;
    }
    progress.report(1.0);
    removeTemporaryItem(staging);
}

void ArchiveEngine::extract(const std::filesystem::path& source, const std::filesystem::path& destination) {
    extract(source, destination, nullptr, ProgressScope::silent());
}

ArchiveTranscoder::Layout ArchiveEngine::convert(const std::filesystem::path& source, FileFormat target,
                                                 const std::filesystem::path& output,
                                                 const ConversionSettings& settings, const EngineRunner& runner,
                                                 const std::filesystem::path& workspace,
                                                 const ProgressScope& progress) {
    const ArchiveTranscoder transcoder{source, workspace, runner.cancellation(), progress, ArchiveLimits{}};
    const auto layout = transcoder.inspect();
    // Clamping happens in 64 bits, before the narrowing cast: a setting of 12 becomes 9 and -3
    // becomes 0.
    const int level = static_cast<int>(std::clamp<int64_t>(settings.compression, 0, 9));
    const bool singleFile = layout.kind == ArchiveTranscoder::Layout::Kind::singleFile;
    // This stays outside the try block: if the writer cannot be constructed, for instance because
    // the output already exists, the file at that path must not be deleted.
    auto sink = makeWriter(target, singleFile, output, level);
    // The writer created the output: a conversion that fails removes it.
    try {
        runLayout(transcoder, layout, *sink);
        throwIfCancelled(runner.cancellation());
        sink->finish();
    } catch (...) {
        // The writer is destroyed before its output is removed, so it no longer holds the file
        // when the path goes away.
        sink.reset();
        removeTemporaryItem(output);
        throw;
    }
    progress.report(1.0);
    return layout;
}

void ArchiveEngine::archiveFolderAsRAR(const std::filesystem::path& folder, const std::filesystem::path& output) {
    std::string root = folder.string();
    // Resolving the root settles symbolic links and trailing slashes, so the walked paths begin
    // with exactly root plus "/". If realpath fails, the folder's path is used as given.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        root = real;
        std::free(real);
    }
    std::vector<std::string> paths;
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(root, error);
    if (error) throw ConversionFailure::invalid("Unable to read the folder.");
    const std::string prefix = root + "/";
    for (auto end = std::filesystem::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error) throw ConversionFailure::invalid("Unable to read the folder.");
        const std::string path = walk->path().string();
        if (path.starts_with(prefix)) paths.push_back(path);
    }
    // Sorting makes the entry order independent of the directory listing. A folder also comes
    // before its contents, because "a" is a prefix of "a/b" and so compares lower.
    std::sort(paths.begin(), paths.end());

    auto writer = std::make_unique<Rar5ArchiveWriter>(output);
    try {
        writeFolderEntries(*writer, paths, prefix);
        writer->finish();
    } catch (...) {
        writer.reset();
        removeTemporaryItem(output);
        throw;
    }
}

namespace {

// Turns each path into an item named relative to the folder: with prefix "/data/in/",
// "/data/in/a/b" is stored as "a/b". Directories and links pass an empty reader; sockets, devices
// and other special files match no branch and add nothing.
void writeFolderEntries(Rar5ArchiveWriter& writer, const std::vector<std::string>& paths, const std::string& prefix) {
    for (const auto& path : paths) {
        // lstat describes a link itself; stat would follow it and the symlink branch would never
        // be reached.
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0) {
            const int error = errno;
            throw posixFailure(error, path);
        }
        ArchiveItem item;
        item.path = normalizeNFC(path.substr(prefix.size()));
        // Masking drops the file type bits and keeps permissions plus setuid, setgid and sticky:
        // 0100644 becomes 0644.
        item.permissions = status.st_mode & 07777;
        item.modified = ArchiveTime{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
        if (S_ISDIR(status.st_mode)) {
            item.kind = ArchiveItem::Kind::directory;
            writer.add(item, {});
        } else if (S_ISLNK(status.st_mode)) {
            const auto destination = std::filesystem::read_symlink(path);
            if (!ArchiveEngine::isSafeLinkTarget(destination.string(), item.path)) continue;
            item.kind = ArchiveItem::Kind::symlink;
            item.link = normalizeNFC(destination.string());
            writer.add(item, {});
        } else if (S_ISREG(status.st_mode)) {
            item.kind = ArchiveItem::Kind::file;
            item.size = status.st_size;
            const ScopedDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (fd.get() < 0) {
                const int error = errno;
                throw posixFailure(error, path);
            }
            // The count starts at zero for each file and persists between reads. The lambda
            // borrows it, the descriptor and the item by reference, so it is valid only during
            // this iteration.
            int64_t running = 0;
            writer.add(item, [&](std::span<uint8_t> area) {
                return readSpoolFile(area, nullptr, fd.get(), path, running, item);
            });
        }
    }
}

}  // namespace

}  // namespace tamarindle
