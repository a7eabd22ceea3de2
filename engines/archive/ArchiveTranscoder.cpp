/*
 * Tells a lone gzip, xz or bzip2 stream from an archive, and turns the lone stream into one entry
 * of a sink. The inspection refuses unusable sources first, then goes by the file name's format
 * and, for those three formats, by what a reader finds inside. Its layout supplies the name and
 * time for the single-file copy. That copy either feeds the sink straight from the decompressor
 * or, when the sink needs the length up front, goes through a spool file in the workspace. One
 * budget object counts entries and bytes along both routes.
 */
#include "engines/archive/ArchiveTranscoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/FileFormat.h"
#include "core/Uuid.h"
#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/ArchiveOutputFile.h"
#include "engines/archive/ArchiveSniffer.h"
#include "engines/archive/EntryName.h"
#include "engines/archive/EntryValidation.h"
#include "engines/archive/SevenZipHeader.h"
#include "engines/archive/SpoolFile.h"

namespace tamarindle {

namespace {

// The buffer size for decompressToFile, so memory use stays the same however far the data expand.
constexpr size_t kAreaSize = 65'536;
constexpr const char* kGzipTrailerDetails = "The gzip data failed its CRC32 or length check.";

std::string lowercased(std::string text) {
    // Only ASCII letters change ('Z', 90, becomes 122, 'z'); the bytes of a multi-byte UTF-8
    // character pass through untouched, whatever the locale.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The length test must come first: with a shorter text the subtraction would wrap and compare
    // would throw out_of_range.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Names that promise a compressed tar.
bool isTarNamed(const std::filesystem::path& source) {
    const std::string name = lowercased(source.filename().string());
    // Double suffixes need a test on the whole name, because extension() of "a.tar.gz" yields just
    // ".gz".
    for (const char* suffix : {".tar.gz", ".tar.xz", ".tar.bz2", ".tar.bzip2"})
        if (endsWith(name, suffix)) return true;
    const std::string extension = lowercased(source.extension().string());
    return extension == ".tgz" || extension == ".txz" || extension == ".tbz" || extension == ".tbz2";
}

// Used for tar-named sources only: with the reader's details when the first header fails as
// damaged, with none when no reader could be made.
ConversionFailure tarPayloadFailure(std::optional<std::string> details) {
    return ConversionFailure::failed("The TAR payload is damaged or unsupported.",
                                     "Open it with an archive manager to check it, or get a new copy of the file.",
                                     std::move(details));
}

// Whether the entry path rules keep the name as it is: not "..", "..\x",
// "C:" and the like, which extraction could not create and a converted
// archive must not carry.
bool isKeptAsEntryName(const std::string& name) {
    try {
        // A name can fail in two ways, by being refused with an exception or by coming back
        // altered; both count as not kept.
        return safeEntryPath(name) == name;
    } catch (const ConversionFailure&) {
        return false;
    }
}

// The name of a single compressed file without a stored one: the source's
// name without its last extension, or "data" when the entry path rules would
// not keep that. A name that is not UTF-8 keeps its bytes, as the file
// system holds them.
std::string defaultSingleName(const std::filesystem::path& source) {
    std::string name = source.filename().string();
    // "report.txt.gz" becomes "report.txt"; "...gz" becomes "..", which the check below turns into
    // "data".
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    if (isValidUTF8(name)) name = normalizeNFC(name);
    return isKeptAsEntryName(name) ? name : "data";
}

std::optional<ArchiveTime> modificationTime(const std::filesystem::path& source) {
    struct stat status;
    // A failed stat leaves the entry without a time instead of stopping the conversion.
    if (::stat(source.c_str(), &status) != 0) return std::nullopt;
    return ArchiveTime{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// A 7z keeps the sizes of all its files in one header database, which
// libarchive reads before the first entry; walking the headers without
// reading data decompresses nothing. Every record counts, named or not, so
// the walk ends at the entry ceiling whatever the header holds.
std::optional<ArchiveSniffer::DeclaredTotals> sevenZipTotals(const std::filesystem::path& source,
                                                            const ArchiveLimits& limits,
                                                            const std::shared_ptr<ProcessCancellation>& cancellation) {
    const auto checkCancelled = [&] {
        if (cancellation && cancellation->isCancelled()) throw ConversionFailure::cancelled();
    };
    checkCancelled();
    try {
        ArchiveReader reader(source, false);
        ArchiveSniffer::DeclaredTotals totals;
        cc_archive_entry record{};
        // The limit is tested before the next header is read: with a ceiling of 100 entries the
        // walk stops once the totals reach 101. Any status other than 1 also ends it, and the
        // totals so far are returned.
        while (!totals.exceeds(limits) && reader.nextStatus(record) == 1) {
            checkCancelled();
            // An unset, zero or negative size adds 0 bytes, so a negative value never reaches the
            // unsigned cast, where it would become huge.
            const bool sized = record.type == 1 && record.size_is_set && record.size > 0;
            totals.add(record.pathname ? record.pathname : "", sized ? static_cast<uint64_t>(record.size) : 0);
        }
        return totals;
    } catch (const ConversionFailure& failure) {
        // Cancellation has to leave this function; swallowed here, it would look like an archive
        // that declares nothing.
        if (failure.isCancelled()) throw;
        // The copy itself reports what is wrong with the archive.
        return std::nullopt;
    }
}

// A size of -1 marks a length not known yet, as when the sink is fed directly. The permissions are
// fixed and not taken from the source file.
ArchiveItem singleItem(const std::string& name, const std::optional<ArchiveTime>& modified, int64_t size) {
    ArchiveItem item;
    item.path = name;
    item.kind = ArchiveItem::Kind::file;
    item.size = size;
    item.permissions = 0644;
    item.modified = modified;
    return item;
}

}  // namespace

ArchiveTranscoder::Layout ArchiveTranscoder::inspect() const {
    ArchiveSniffer::checkSplitOrEncrypted(source);
    if (fileSizeOrZero(source) < 1) throw archiveDamagedFailure("The file is empty.");

    const auto format = FileFormat::fromFileName(source.filename().string());
    // Only the file name decides here, so a source with an unknown or other extension goes the
    // archive way without being probed.
    if (!format || (*format != FileFormat::gzip && *format != FileFormat::xz && *format != FileFormat::bzip2)) {
        refuseDeclaredExcess();
        return Layout::archive();
    }
    const bool tarNamed = isTarNamed(source);

    std::unique_ptr<ArchiveReader> reader;
    try {
        reader = std::make_unique<ArchiveReader>(source, false);
    } catch (const ConversionFailure&) {
        // No reader: decided by the name below.
    }
    if (reader) {
        cc_archive_entry entry{};
        const int status = reader->nextStatus(entry);
        const int family = reader->formatCode();
        // In libarchive's numbering cpio is family 0x10000 and tar 0x30000. Setting bit 0x20000
        // lifts cpio to 0x30000 and leaves tar as it is, so one comparison accepts both.
        if (status == 1 && ((family | 0x20000) & ArchiveFormatFamily::mask) == ArchiveFormatFamily::tar)
            return Layout::archive();
        if (tarNamed) {
            if (status == -1) {
                const ConversionFailure failure = reader->failure();
                // A more specific failure is passed on unchanged; only the general damaged one is
                // reworded for TAR, keeping its details.
                if (failure.errorDescription() != archiveDamagedFailure().errorDescription()) throw failure;
                throw tarPayloadFailure(failure.details());
            }
            // The name wins when nothing failed: a tar-named source stays an archive even if no
            // tar entry was recognised.
            return Layout::archive();
        }
    } else if (tarNamed) {
        throw tarPayloadFailure(std::nullopt);
    }

    std::optional<ArchiveSniffer::GzipHeader> header;
    if (*format == FileFormat::gzip) header = ArchiveSniffer::gzipHeader(source);
    std::string name =
        header && header->name && isKeptAsEntryName(*header->name) ? *header->name : defaultSingleName(source);
    // Name and time fall back separately, so a header with a usable name but no time gives its
    // name together with the file system's time.
    std::optional<ArchiveTime> modified = header && header->modified ? header->modified : modificationTime(source);
    return Layout::singleFile(std::move(name), modified);
}

void ArchiveTranscoder::refuseDeclaredExcess() const {
    if (cancellation && cancellation->isCancelled()) throw ConversionFailure::cancelled();
    auto totals = ArchiveSniffer::declaredTotals(source, limits);
    if (!totals) {
        // libarchive is given a 7z only once its header's counts fit its size.
        if (const auto header = SevenZipHeader::read(source)) {
            // The header's own byte count is compared first, which can refuse a 7z before a reader
            // walks its entries.
            if (header->declaredBytes && *header->declaredBytes > static_cast<uint64_t>(limits.maximumBytes))
                throw archiveLimitsFailure();
            totals = sevenZipTotals(source, limits, cancellation);
        }
    }
    // Missing totals are no reason to refuse; the budget still counts during the copy.
    if (totals && totals->exceeds(limits)) throw archiveLimitsFailure();
}

void ArchiveTranscoder::transcodeSingleFile(ArchiveSink& sink, const std::string& name,
                                            const std::optional<ArchiveTime>& modified) const {
    ArchiveReader reader(source, true);
    // With neither a gzip context nor a filter, nothing would be decompressed and the source would
    // be copied byte for byte as its own "content".
    if (!reader.hasGzipContext() && reader.filterCode() == 0)
        throw ConversionFailure::invalid("This file isn’t compressed data that Tamarindle can read.");
    // Compressed data that expand to nothing have no entry to read, yet still produce an entry of
    // length 0.
    const bool empty = !reader.next().has_value();
    ArchiveBudget budget(limits, cancellation, progress, fileSizeOrZero(source));
    budget.watchRoom(workspace);
    // A gzip trailer states the length modulo 4 GiB, never more than it is:
    // data written as it is that cannot fit is refused before it is written.
    if (reader.hasGzipContext() && (!sink.streamsDirectly() || sink.writesDataAsIs()))
        if (const auto stated = ArchiveSniffer::gzipStatedLength(source)) DiskRoom(workspace).require(*stated);

    if (sink.streamsDirectly()) {
        budget.addEntry();
        const ArchiveItem item = singleItem(name, modified, -1);
        // The sink pulls the data through this callback, where 0 means the end. Bytes are counted
        // before the sink receives them.
        sink.add(item, [&](std::span<uint8_t> area) -> size_t {
            if (empty) return 0;
            const size_t n = reader.read(area);
            budget.addBytes(static_cast<int64_t>(n), reader.consumedBytes());
            return n;
        });
        // The trailer can be checked only after the last byte, when the sink already holds the
        // data; a failure here relies on the caller discarding the output.
        if (!reader.finishGzip([&] { budget.checkCancelled(); })) throw archiveDamagedFailure(kGzipTrailerDetails);
        return;
    }

    const SpoolFile spool(workspace / ("single-" + Uuid::random().text()));
    const int64_t total = decompressToFile(spool.path(), empty, reader, budget);
    // On this route the check comes before the sink sees anything, so data with a bad trailer are
    // never added.
    if (!reader.finishGzip([&] { budget.checkCancelled(); })) throw archiveDamagedFailure(kGzipTrailerDetails);
    budget.addEntry();
    const ArchiveItem item = singleItem(name, modified, total);
    const ScopedDescriptor fd(::open(spool.path().c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Saved at once, since building the path string could overwrite errno.
        const int error = errno;
        throw posixFailure(error, spool.path().string());
    }
    // Lives outside the callback because successive calls add to the same count.
    int64_t running = 0;
    sink.add(item, [&](std::span<uint8_t> area) {
        return readSpoolFile(area, cancellation, fd.get(), spool.path(), running, item);
    });
}

int64_t ArchiveTranscoder::decompressToFile(const std::filesystem::path& url, bool empty, ArchiveReader& reader,
                                            ArchiveBudget& budget) {
    ArchiveOutputFile out(url);
    int64_t total = 0;
    if (!empty) {
        std::vector<uint8_t> area(kAreaSize);
        for (;;) {
            const size_t n = reader.read(area);
            // Counted before the end test, so the last call, with 0 bytes, still passes on the
            // final position in the source.
            budget.addBytes(static_cast<int64_t>(n), reader.consumedBytes());
            if (n == 0) break;
            out.append(std::span<const uint8_t>(area.data(), n));
            total += static_cast<int64_t>(n);
        }
    }
    // Closed before returning, as transcodeSingleFile reopens the path for reading straight away.
    out.close();
    return total;
}

size_t readSpoolFile(std::span<uint8_t> area, const std::shared_ptr<ProcessCancellation>& cancellation, int fd,
                     const std::filesystem::path& spool, int64_t& runningCount, const ArchiveItem& item) {
    if (cancellation && cancellation->isCancelled()) throw ConversionFailure::cancelled();
    ssize_t n;
    do {
        // A signal may interrupt the read before any byte arrives; that is retried, not reported.
        // The area must not be empty, because a read of 0 bytes is taken as the end.
        n = ::read(fd, area.data(), area.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int error = errno;
        throw posixFailure(error, spool.string());
    }
    runningCount += n;
    // For an item of size 10, reads of 6, 4 and 0 pass. A total of 11 fails here, and a 0 after
    // the first 6 fails on the next line.
    if (runningCount > item.size) throw archiveDamagedFailure("A spooled entry grew.");
    if (n == 0 && runningCount != item.size) throw archiveDamagedFailure("A spooled entry shrank.");
    return static_cast<size_t>(n);
}

int64_t fileSizeOrZero(const std::filesystem::path& path) {
    struct stat status;
    // Directories, devices and other non-regular files also give 0, which inspect treats as an
    // empty source.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return status.st_size;
}

}  // namespace tamarindle
