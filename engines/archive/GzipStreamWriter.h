#pragma once

#include <filesystem>
#include <memory>

#include "engines/archive/ArchiveOutputFile.h"
#include "engines/archive/ArchiveSink.h"

namespace tamarindle {

// Writes a single-file gzip file (RFC 1952) from exactly one file entry; the
// member header carries the entry's name and modification time.
class GzipStreamWriter : public ArchiveSink {
public:
    GzipStreamWriter(const std::filesystem::path& url, int level);

    bool storesHardLinks() const override { return false; }
    void add(const ArchiveItem& item, const EntryReader& reader) override;
    void finish() override;
    bool streamsDirectly() const override { return false; }
    bool keepsMacOSXFolder() const override { return false; }
    void addAppleDouble(const std::string&, const EntryReader&) override {}

private:
    ArchiveOutputFile output_;
    int level_;
    bool written_ = false;
    std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace tamarindle
