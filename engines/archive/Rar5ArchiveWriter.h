#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "engines/archive/ArchiveOutputFile.h"
#include "engines/archive/ArchiveSink.h"
#include "engines/archive/ByteAppenders.h"

namespace tamarindle {

// Writes a RAR 5.0 archive with every entry stored: no compression, no
// encryption, not solid, one volume. Each file header is written before the
// data and rewritten in place once the data's CRC-32 is known.
class Rar5ArchiveWriter : public ArchiveSink {
public:
    // Creates the file and writes the signature and the main archive header.
    explicit Rar5ArchiveWriter(const std::filesystem::path& url);

    bool storesHardLinks() const override { return false; }
    void add(const ArchiveItem& item, const EntryReader& reader) override;
    void finish() override;
    bool streamsDirectly() const override { return false; }
    bool keepsMacOSXFolder() const override { return false; }
    void addAppleDouble(const std::string&, const EntryReader&) override {}

private:
    ArchiveOutputFile output_;
    std::unique_ptr<uint8_t[]> buffer_;
};

// RAR5's variable-length integer: 7 bits a byte, least significant first,
// the high bit set on every byte but the last.
void appendRar5VInt(Bytes& bytes, uint64_t value);

// A header block: CRC-32 of the size field and the data, the size, the data.
Bytes rar5Block(const Bytes& headerData);

// Hundreds of nanoseconds since 1601-01-01; times before 1601 count from
// 1601-01-01, times beyond what 64 bits hold get the largest value.
uint64_t rar5FileTime(const ArchiveTime& time);

}  // namespace tamarindle
