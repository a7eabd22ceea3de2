#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engines/archive/ArchiveOutputFile.h"
#include "engines/archive/ArchiveSink.h"
#include "engines/archive/ByteAppenders.h"
#include "engines/archive/GzipEncoder.h"

namespace tamarindle {

// Writes a POSIX.1-2001 (pax) tar archive, plain or as one gzip member.
// Ustar fields carry what fits; PAX records carry long or non-ASCII names,
// large sizes, owner numbers and names that do not fit, and times outside
// the ustar range.
class PaxTarWriter : public ArchiveSink {
public:
    PaxTarWriter(const std::filesystem::path& url, bool compressed, int level = 6);

    bool storesHardLinks() const override { return true; }
    void add(const ArchiveItem& item, const EntryReader& reader) override;
    void finish() override;
    bool streamsDirectly() const override { return false; }
    bool keepsMacOSXFolder() const override { return false; }
    void addAppleDouble(const std::string&, const EntryReader&) override {}

private:
    void emit(std::span<const uint8_t> bytes);
    void padTo(uint64_t multiple);

    ArchiveOutputFile output_;
    std::optional<GzipEncoder> gzip_;
    uint64_t written_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
};

// The ustar number field: octal digits and a zero byte, or base-256 (first
// byte 0x80, or 0xFF when negative) when the value does not fit.
Bytes tarNumericField(int64_t value, size_t width);

// One PAX record: "<length> <key>=<value>\n", the length counting itself.
std::string paxRecord(std::string_view key, std::string_view value);

// A PAX time: seconds, and nine digits of nanoseconds when there are any.
std::string paxTime(const ArchiveTime& time);

// The longest prefix of at most n bytes that ends on a UTF-8 character boundary.
std::string_view utf8Prefix(std::string_view bytes, size_t n);

struct TarPathSplit {
    std::string prefix;
    std::string name;
};

// Splits a path longer than 100 bytes at the rightmost "/" that leaves a
// prefix of at most 155 bytes and a name of 1 to 100 bytes.
std::optional<TarPathSplit> tarSplitPath(std::string_view path);

}  // namespace tamarindle
