#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "engines/archive/ArchiveOutputFile.h"
#include "engines/archive/ArchiveSink.h"
#include "engines/archive/ByteAppenders.h"

namespace tamarindle {

// Writes a ZIP archive, stored or deflated, with ZIP64 records where sizes,
// offsets or the entry count need them. Each local header is written before
// its data and rewritten in place once the CRC-32 and sizes are known, so no
// data descriptors are used and entry data streams through a fixed buffer;
// only the central directory grows, with the number of entries.
class ZipArchiveWriter : public ArchiveSink {
public:
    // What the archive conversion uses: 16 MiB below 4 GiB, so that a file
    // that is smaller but compresses badly still fits 32-bit sizes.
    static constexpr int64_t defaultZip64Threshold = 0xFF000000;

    // A file entry of at least zip64Threshold bytes gets ZIP64 sizes in its
    // local header. The level is clamped to 0...9; 0 stores every entry.
    ZipArchiveWriter(const std::filesystem::path& url, int level, int64_t zip64Threshold = defaultZip64Threshold);

    bool storesHardLinks() const override { return false; }
    void add(const ArchiveItem& item, const EntryReader& reader) override;
    void finish() override;
    bool streamsDirectly() const override { return false; }
    bool keepsMacOSXFolder() const override { return false; }
    void addAppleDouble(const std::string&, const EntryReader&) override {}

private:
    ArchiveOutputFile output_;
    int level_;
    // The central directory so far, in pieces of about 1 MiB, so that it
    // never needs room for a second copy of itself while it grows.
    std::vector<Bytes> directory_;
    uint64_t count_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t zip64Threshold_;
};

struct ZipDOSDateTime {
    uint16_t date = 0;
    uint16_t time = 0;
};

// The DOS date and time of a modification time in local time (the current
// time when there is none), limited to 1980-01-01 ... 2107-12-31 23:59:58.
ZipDOSDateTime zipDOSDateTime(const std::optional<ArchiveTime>& modified);

}  // namespace tamarindle
