/*
 * Assembles small RAR4 and RAR5 archives as strings, storing the file data uncompressed. The
 * integer and CRC helpers feed one block function per format, which adds the size and checksum
 * around the fields it is given. The archive functions then join signature, main header, one
 * header with data per file, and end header, in that order. Declared sizes and some checksums can
 * be set apart from the real data, so a test can also build headers that contradict it.
 */
#include "tests/engines/archive/RarBuilder.h"

#include <zlib.h>

namespace tamarindle::test {

std::string le16(uint16_t value) {
    // Low byte first: 0x1234 becomes 34 12.
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string le32(uint32_t value) { return le16(static_cast<uint16_t>(value)) + le16(static_cast<uint16_t>(value >> 16)); }

uint32_t crc32Of(const std::string& bytes) {
    return static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string vint(uint64_t value) {
    std::string out;
    // The loop body runs before the test, so 0 still gives one byte.
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        // The top bit marks that more bytes follow: 0100644, or 33188, becomes A4 83 02.
        if (value) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (value);
    return out;
}

std::string rar5Block(uint64_t type, const std::string& fields, const std::string& extra, const std::string& data) {
    uint64_t flags = 0;
    if (!extra.empty()) flags |= 0x01;
    // File and service headers always have a data area, empty or not.
    const bool dataArea = !data.empty() || type == 2 || type == 3;
    if (dataArea) flags |= 0x02;
    std::string body = vint(type) + vint(flags);
    // Readers learn from the flags which of these sizes are present, so each is written only with
    // its flag, extra area first.
    if (!extra.empty()) body += vint(extra.size());
    if (dataArea) body += vint(data.size());
    body += fields + extra;
    // The size counts from the type to the end of the extra area, leaving out itself, the CRC and
    // the data. For rar5End that is three bytes.
    const std::string sized = vint(body.size()) + body;
    // The CRC covers the size as well as the body, but not the data.
    return le32(crc32Of(sized)) + sized + data;
}

std::string rar5Record(uint64_t type, const std::string& data) {
    const std::string typed = vint(type) + data;
    // The record's size includes its type but not the size field itself.
    return vint(typed.size()) + typed;
}

std::string rar5Signature() { return std::string("Rar!\x1A\x07\x01\x00", 8); }

std::string rar5Main(uint64_t archiveFlags) { return rar5Block(1, vint(archiveFlags)); }

std::string rar5FileHeader(const Rar5File& file, uint64_t type) {
    uint64_t fileFlags = 0x02;  // Unix time present
    if (file.directory) fileFlags |= 0x01;
    if (file.storeCRC && !file.directory) fileFlags |= 0x04;
    // Only the flag changes; a size is still written in its usual place.
    if (file.unknownSize) fileFlags |= 0x08;
    // declaredSize changes just the unpacked size. The data area's size comes from the real data
    // in rar5Block, so the next block is still found.
    std::string fields = vint(fileFlags) + vint(file.declaredSize.value_or(file.data.size())) + vint(file.attributes.value_or(file.directory ? 040755 : 0100644));
    fields += le32(file.mtime);
    // The field must be present exactly when its flag is, or everything after it would be read
    // from the wrong place.
    if (fileFlags & 0x04) fields += le32(crc32Of(file.data));
    fields += vint(0);  // compression: version 0, stored
    fields += vint(1);                                  // host OS: Unix
    fields += vint(file.name.size()) + file.name;
    return rar5Block(type, fields, file.extra, file.data);
}

std::string rar5End() { return rar5Block(5, vint(0)); }

std::string rar5Archive(const std::vector<Rar5File>& files) {
    std::string out = rar5Signature() + rar5Main();
    for (const auto& file : files) out += rar5FileHeader(file);
    return out + rar5End();
}

namespace {

// A RAR4 block: the CRC covers everything after itself up to the end of the
// header.
std::string rar4Block(uint8_t type, uint16_t flags, const std::string& rest) {
    // The 7 is the fixed part that the size includes: CRC 2, type 1, flags 2 and the size field 2.
    const std::string header = std::string(1, static_cast<char>(type)) + le16(flags) +
                               le16(static_cast<uint16_t>(rest.size() + 7)) + rest;
    // RAR4 keeps only the low 16 bits of the CRC-32.
    return le16(static_cast<uint16_t>(crc32Of(header) & 0xFFFF)) + header;
}

}  // namespace

std::string rar4Signature() { return std::string("Rar!\x1A\x07\x00", 7); }

std::string rar4Main(uint16_t flags) { return rar4Block(0x73, flags, le16(0) + le32(0)); }

std::string rar4FileHeader(const Rar4File& file) {
    // 0x8000 tells readers that data follows the header, with its length in the first field.
    uint16_t flags = 0x8000;
    if (file.directory) flags |= 0x00E0;
    if (file.largeFile) flags |= 0x0100;
    const uint64_t packed = file.declaredPacked.value_or(file.data.size());
    const uint64_t unpacked = file.declaredUnpacked.value_or(file.data.size());
    std::string rest = le32(static_cast<uint32_t>(packed)) + le32(static_cast<uint32_t>(unpacked));
    rest += std::string(1, 3);  // host OS: Unix
    // This CRC is for the file's data; the header's own is added by rar4Block.
    rest += le32(file.storedCRC.value_or(crc32Of(file.data)));
    rest += le32(0x5A210000);  // DOS time 2025-01-01 00:00
    rest += std::string(1, 20);
    rest += std::string(1, 0x30);  // stored
    rest += le16(static_cast<uint16_t>(file.name.size()));
    // With both set, directory wins over symlink.
    const uint32_t mode = file.directory ? 040755 : file.symlink ? 0120777 : 0100644;
    rest += le32(mode);
    // The high halves sit between the mode and the name. 5 GiB is 0x140000000, so 0x40000000 goes
    // in the low field and 1 here.
    if (file.largeFile) rest += le32(static_cast<uint32_t>(packed >> 32)) + le32(static_cast<uint32_t>(unpacked >> 32));
    rest += file.name;
    // The real data is appended even when declaredPacked says otherwise, and readers look for the
    // next block by the declared size.
    return rar4Block(0x74, flags, rest) + file.data;
}

std::string rar4End() { return rar4Block(0x7B, 0x4000, {}); }

std::string rar4Archive(const std::vector<Rar4File>& files) {
    std::string out = rar4Signature() + rar4Main();
    for (const auto& file : files) out += rar4FileHeader(file);
    return out + rar4End();
}

}  // namespace tamarindle::test
