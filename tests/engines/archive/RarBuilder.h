#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Builds stored RAR4 and RAR5 archives byte by byte (Debian has no RAR
// writer), with correct header CRCs so that libarchive reads them.
namespace tamarindle::test {

std::string le16(uint16_t value);
std::string le32(uint32_t value);
uint32_t crc32Of(const std::string& bytes);

// RAR5 variable-length integer.
std::string vint(uint64_t value);

// One RAR5 header block: CRC, size, type, flags, the optional extra-area
// and data sizes, the type's fields and the extra area; `data` follows it.
std::string rar5Block(uint64_t type, const std::string& fields, const std::string& extra = {},
                      const std::string& data = {});

// An extra-area record: size, type, data.
std::string rar5Record(uint64_t type, const std::string& data);

struct Rar5File {
    explicit Rar5File(std::string name, std::string data = {}) : name(std::move(name)), data(std::move(data)) {}
    Rar5File& asDirectory() { directory = true; return *this; }
    Rar5File& withoutCRC() { storeCRC = false; return *this; }
    Rar5File& ofUnknownSize() { unknownSize = true; return *this; }
    Rar5File& withExtra(std::string records) { extra = std::move(records); return *this; }

    std::string name;
    std::string data;
    bool directory = false;
    bool storeCRC = true;
    bool unknownSize = false;
    uint32_t mtime = 1'600'000'000;
    // Unix mode with its type bits; by default 0100644 or 040755.
    std::optional<uint64_t> attributes;
    std::string extra;  // records built with rar5Record
    // Overrides the unpacked size written in the header.
    std::optional<uint64_t> declaredSize;
};

std::string rar5Signature();
std::string rar5Main(uint64_t archiveFlags = 0);
std::string rar5FileHeader(const Rar5File& file, uint64_t type = 2);
std::string rar5End();
std::string rar5Archive(const std::vector<Rar5File>& files);

struct Rar4File {
    explicit Rar4File(std::string name, std::string data = {}) : name(std::move(name)), data(std::move(data)) {}
    Rar4File& asDirectory() { directory = true; return *this; }
    Rar4File& asSymlink() { symlink = true; return *this; }
    Rar4File& asLargeFile() { largeFile = true; return *this; }
    Rar4File& withCRC(uint32_t crc) { storedCRC = crc; return *this; }

    std::string name;
    std::string data;
    bool directory = false;
    bool symlink = false;  // Unix host with the symbolic-link mode
    bool largeFile = false;
    std::optional<uint32_t> storedCRC;  // defaults to the data's CRC
    // Override the sizes written in the header; the high 32 bits are written
    // only for a large file.
    std::optional<uint64_t> declaredPacked;
    std::optional<uint64_t> declaredUnpacked;
};

std::string rar4Signature();
std::string rar4Main(uint16_t flags = 0);
std::string rar4FileHeader(const Rar4File& file);
std::string rar4End();
std::string rar4Archive(const std::vector<Rar4File>& files);

}  // namespace tamarindle::test
