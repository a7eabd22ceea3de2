#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/ConversionFailure.h"
#include "core/sys/ArchiveReading.h"

namespace tamarindle {

// libarchive's format families, from the format code masked with 0xFF0000.
namespace ArchiveFormatFamily {
constexpr int mask = 0xFF0000;
constexpr int cpio = 0x10000;
constexpr int tar = 0x30000;
constexpr int zip = 0x50000;
constexpr int rar = 0xD0000;
constexpr int rar5 = 0x100000;
}  // namespace ArchiveFormatFamily

// One pass over a source through libarchive: opens any archive or, in raw
// mode, a single compressed file; walks entry headers in archive order and
// reads entry data; turns every libarchive failure into the password or the
// damaged failure. A source that starts with the gzip magic is decompressed by
// zlib, so that its trailer can be checked at the end.
class ArchiveReader {
public:
    ArchiveReader(const std::filesystem::path& source, bool raw);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The next entry header, or nothing at the end of the archive. Its texts
    // stay valid until the next call.
    std::optional<cc_archive_entry> next();

    // The current entry's next bytes; 0 at the end of its data.
    size_t read(std::span<uint8_t> area);

    // The failure for the handle's last libarchive error.
    ConversionFailure failure() const;

    // Compressed bytes consumed from the source so far (for progress).
    int64_t consumedBytes() const;

    int formatCode() const;
    int filterCode() const;
    bool isZip() const { return (formatCode() & ArchiveFormatFamily::mask) == ArchiveFormatFamily::zip; }

    bool hasGzipContext() const { return gzip_ != nullptr; }
    // Reads the gzip stream to its end: false when its CRC-32 or length
    // trailer is wrong or the data was damaged. True without a gzip context.
    // `betweenBlocks` runs before every 64 KiB block and may throw (a
    // cancellation check): the exception ends the read and passes through.
    bool finishGzip(const std::function<void()>& betweenBlocks = {});

    // The raw header step: 1 entry (filled in), 0 end, -1 failure.
    int nextStatus(cc_archive_entry& entry);

    static bool isGzipFile(const std::filesystem::path& path);
    static bool mentionsEncryption(const std::optional<std::string>& text);
    // Whether libarchive's text says that it lacks the compression method or
    // filter the data uses (rather than that the data is damaged).
    static bool namesUnreadableMethod(const std::optional<std::string>& text);
    // The failure for a libarchive text: password, unreadable method or damage.
    static ConversionFailure failureFor(const std::optional<std::string>& text, bool encryptedEntries = false);

private:
    struct archive* handle_ = nullptr;
    cc_gzip_reader* gzip_ = nullptr;
};

}  // namespace tamarindle
