#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ProcessCancellation.h"
#include "core/ProgressScope.h"
#include "engines/archive/ArchiveBudget.h"
#include "engines/archive/ArchiveItem.h"
#include "engines/archive/ArchiveLimits.h"
#include "engines/archive/ArchiveReader.h"
#include "engines/archive/ArchiveSink.h"
#include "engines/archive/EntryValidation.h"

namespace tamarindle {

class EntryStream;

// One pass that reads a source and hands what it holds, entry by entry, to
// an `ArchiveSink`. The caller inspects first, creates the sink, transcodes
// by the layout, checks cancellation and finishes the sink itself; when
// anything fails it discards the sink's output and the workspace.
struct ArchiveTranscoder {
    // What the source turned out to be.
    struct Layout {
        enum class Kind { singleFile, archive };
        Kind kind = Kind::archive;
        // For a single compressed file: the entry's name and time.
        std::string name;
        std::optional<ArchiveTime> modified;

        static Layout archive() { return {}; }
        static Layout singleFile(std::string name, std::optional<ArchiveTime> modified) {
            return {Kind::singleFile, std::move(name), modified};
        }
        friend bool operator==(const Layout&, const Layout&) = default;
    };

    std::filesystem::path source;
    // Receives spool files; on the destination's volume; the caller owns it.
    std::filesystem::path workspace;
    std::shared_ptr<ProcessCancellation> cancellation;
    ProgressScope progress;
    ArchiveLimits limits;

    // A single compressed file (gzip, xz or bzip2 that holds no tar or cpio),
    // or an archive. An archive whose headers declare more entries or bytes
    // than the limits allow (a ZIP's central directory, a RAR's file
    // headers, a 7z's header database) is refused here, before any
    // destination exists; what is not declared, or is declared wrongly, is
    // still counted as the copy reads it.
    Layout inspect() const;

    // Decompresses the single file into one entry of the sink, checking the
    // gzip trailer and the limits.
    void transcodeSingleFile(ArchiveSink& sink, const std::string& name,
                             const std::optional<ArchiveTime>& modified) const;

    // Copies every entry of an archive into the sink in archive order, each
    // one checked (encryption, RAR checksums, validation, path conflicts,
    // limits); hard links that the sink cannot store follow as copies of
    // their targets in a second pass.
    void transcodeArchive(ArchiveSink& sink) const;

    // A hard link kept for the second pass, with the regular file it
    // ultimately designates.
    struct DeferredLink {
        ArchiveItem item;
        std::string target;
    };
    // The second pass: reads the source again and adds each deferred link as
    // a file with its target's data.
    void copyWithSpool(const std::vector<DeferredLink>& deferredLinks, ArchiveSink& sink,
                       ArchiveBudget& budget) const;

    // Copies the rest of the stream (its pending bytes first) into a new file
    // at `url` and returns its length; fails when a declared size differs.
    static int64_t spoolEntry(std::optional<int64_t> declared, const std::filesystem::path& url, EntryStream& stream,
                              ArchiveBudget& budget);

    // Turns an entry header into an item (size 0), or nothing when the entry
    // is dropped (".DS_Store", "__MACOSX" for a sink that does not keep it, a
    // path of no component). Throws when the entry is refused.
    static std::optional<ArchiveItem> validateEntry(const cc_archive_entry& record, int formatCode,
                                                    bool keepsMacOSXFolder);

    // The validated path a hard-link header names (nothing for other entries
    // and for directories). Throws the unsafe-path failure as validateEntry.
    static std::optional<std::string> hardLinkTarget(const cc_archive_entry& record, int formatCode);

    // Records the path in the ledger; false for a directory already recorded
    // as one. Throws when the path contradicts an earlier one.
    static bool checkPathConflicts(const std::string& path, bool isDirectory, PathLedger& ledger);

    // Throws the limits failure when the source's headers declare totals
    // beyond the limits.
    void refuseDeclaredExcess() const;

    // Decompresses the reader's current entry into a new file at `url` (it
    // must not exist yet) and returns its length.
    static int64_t decompressToFile(const std::filesystem::path& url, bool empty, ArchiveReader& reader,
                                    ArchiveBudget& budget);
};

// The `EntryReader` body over a spooled copy of an entry: one read of the
// descriptor, counted into `runningCount`, which must end at exactly the
// item's size. Checks cancellation first.
size_t readSpoolFile(std::span<uint8_t> area, const std::shared_ptr<ProcessCancellation>& cancellation, int fd,
                     const std::filesystem::path& spool, int64_t& runningCount, const ArchiveItem& item);

// The file's size; 0 when it cannot be read.
int64_t fileSizeOrZero(const std::filesystem::path& path);

}  // namespace tamarindle
