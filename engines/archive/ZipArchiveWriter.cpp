#include "engines/archive/ZipArchiveWriter.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include "engines/archive/Crc32.h"
#include "engines/archive/Deflater.h"
#include "engines/archive/EntryName.h"
#include "engines/archive/UnixMode.h"
#include "engines/archive/WriterFailures.h"

namespace tamarindle {
namespace {

constexpr size_t bufferSize = 262144;
constexpr uint64_t max32 = 0xFFFFFFFF;
constexpr uint32_t versionMadeBy = 0x031E;  // Unix, specification 3.0
constexpr size_t kDirectoryPiece = 1'048'576;

struct LocalHeader {
    uint16_t version = 20;
    uint16_t flags = 0;
    uint16_t method = 0;
    ZipDOSDateTime when;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
};

void appendBytes(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

Bytes localHeaderBytes(const LocalHeader& header, std::string_view name, const Bytes& extra) {
    Bytes bytes;
    bytes.reserve(30 + name.size() + extra.size());
    appendUInt32(bytes, 0x04034B50);
    appendUInt16(bytes, header.version);
    appendUInt16(bytes, header.flags);
    appendUInt16(bytes, header.method);
    appendUInt16(bytes, header.when.time);
    appendUInt16(bytes, header.when.date);
    appendUInt32(bytes, header.crc);
    appendUInt32(bytes, header.compressedSize);
    appendUInt32(bytes, header.size);
    appendUInt16(bytes, static_cast<uint32_t>(name.size()));
    appendUInt16(bytes, static_cast<uint32_t>(extra.size()));
    appendBytes(bytes, name);
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    return bytes;
}

// The extended timestamp and the old Unix extra, only for times that fit
// their unsigned 32-bit fields.
Bytes zipExtraFields(const std::optional<ArchiveTime>& modified) {
    Bytes extra;
    if (!modified || modified->seconds < 0 || uint64_t(modified->seconds) > max32) {
        return extra;
    }
    const auto seconds = static_cast<uint64_t>(modified->seconds);
    appendUInt16(extra, 0x5455);
    appendUInt16(extra, 5);
    extra.push_back(0x01);
    appendUInt32(extra, seconds);
    appendUInt16(extra, 0x5855);
    appendUInt16(extra, 8);
    appendUInt32(extra, seconds);
    appendUInt32(extra, seconds);
    return extra;
}

Bytes localZip64Extra(uint64_t size, uint64_t compressedSize) {
    Bytes extra;
    appendUInt16(extra, 0x0001);
    appendUInt16(extra, 16);
    appendUInt64(extra, size);
    appendUInt64(extra, compressedSize);
    return extra;
}

uint16_t deflateOptionBits(int level) {
    if (level <= 2) return 0x06;
    if (level >= 8) return 0x02;
    return 0x00;
}

}  // namespace

ZipDOSDateTime zipDOSDateTime(const std::optional<ArchiveTime>& modified) {
    const time_t seconds = modified ? static_cast<time_t>(modified->seconds) : std::time(nullptr);
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr || local.tm_year + 1900 < 1980) {
        return {0x0021, 0};
    }
    if (local.tm_year + 1900 > 2107) {
        return {0xFF9F, 0xBF7D};
    }
    ZipDOSDateTime result;
    result.time = static_cast<uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
    result.date = static_cast<uint16_t>((local.tm_year + 1900 - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
    return result;
}

ZipArchiveWriter::ZipArchiveWriter(const std::filesystem::path& url, int level, int64_t zip64Threshold)
    : output_(url),
      level_(std::clamp(level, 0, 9)),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(bufferSize)),
      zip64Threshold_(zip64Threshold) {}

void ZipArchiveWriter::add(const ArchiveItem& item, const EntryReader& reader) {
    using Kind = ArchiveItem::Kind;
    std::string name = item.path;
    if (item.kind == Kind::directory) {
        name += '/';
    }
    if (name.size() >= 65536) {
        throw ConversionFailure::invalid("A path is too long for ZIP: " + item.path);
    }
    // A name that is not UTF-8 goes without the flag, as its bytes.
    const bool utf8 =
        std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) >= 0x80; }) && isValidUTF8(name);
    const uint16_t utf8Flag = utf8 ? 0x0800 : 0;
    const Bytes timeExtras = zipExtraFields(item.modified);
    const auto localOffset = static_cast<uint64_t>(output_.offset());
    const uint32_t mode = unixMode(item);

    LocalHeader header;
    header.flags = utf8Flag;
    header.when = zipDOSDateTime(item.modified);
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    bool largeFile = false;

    switch (item.kind) {
    case Kind::directory: output_.append(localHeaderBytes(header, name, timeExtras)); break;
    case Kind::symlink: {
        const std::string target = item.link.value_or("");
        const std::span<const uint8_t> data{reinterpret_cast<const uint8_t*>(target.data()), target.size()};
        header.crc = updateCrc32(0, data);
        header.size = header.compressedSize = static_cast<uint32_t>(target.size());
        size = compressedSize = target.size();
        Bytes bytes = localHeaderBytes(header, name, timeExtras);
        bytes.insert(bytes.end(), data.begin(), data.end());
        output_.append(bytes);
        break;
    }
    case Kind::file:
    case Kind::hardLink: {
        if (!reader) {
            throw fileEntryWithoutDataFailure();
        }
        const bool compress = level_ > 0 && item.size > 0;
        largeFile = item.size >= zip64Threshold_;
        if (compress) {
            header.flags |= deflateOptionBits(level_);
            header.method = 8;
        }
        Bytes extra;
        if (largeFile) {
            header.version = 45;
            header.size = header.compressedSize = uint32_t(max32);
            extra = localZip64Extra(0, 0);
        }
        extra.insert(extra.end(), timeExtras.begin(), timeExtras.end());
        output_.append(localHeaderBytes(header, name, extra));

        std::optional<Deflater> deflater;
        if (compress) {
            deflater.emplace(level_);
        }
        uint32_t crc = 0;
        for (;;) {
            const size_t n = reader(std::span<uint8_t>(buffer_.get(), bufferSize));
            if (n == 0) {
                break;
            }
            const std::span<const uint8_t> chunk{buffer_.get(), n};
            size += n;
            crc = updateCrc32(crc, chunk);
            if (deflater) {
                compressedSize += deflater->deflate(chunk, false, output_);
            } else {
                output_.append(chunk);
                compressedSize += n;
            }
        }
        if (deflater) {
            compressedSize += deflater->deflate({}, true, output_);
        }
        if (size != static_cast<uint64_t>(item.size)) {
            throw entryChangedSizeFailure();
        }
        if (!largeFile && (compressedSize >= max32 || size >= max32)) {
            throw ConversionFailure::engine("A ZIP entry unexpectedly exceeded 4 GB.");
        }
        header.crc = crc;
        if (largeFile) {
            const Bytes zip64 = localZip64Extra(size, compressedSize);
            std::copy(zip64.begin(), zip64.end(), extra.begin());
        } else {
            header.size = static_cast<uint32_t>(size);
            header.compressedSize = static_cast<uint32_t>(compressedSize);
        }
        output_.flush();
        output_.overwrite(localHeaderBytes(header, name, extra), static_cast<int64_t>(localOffset));
        break;
    }
    }

    const bool sizesInZip64 = largeFile || compressedSize >= max32 || size >= max32;
    const bool offsetInZip64 = localOffset >= max32;
    Bytes zip64;
    if (sizesInZip64 || offsetInZip64) {
        appendUInt16(zip64, 0x0001);
        appendUInt16(zip64, (sizesInZip64 ? 16 : 0) + (offsetInZip64 ? 8 : 0));
        if (sizesInZip64) {
            appendUInt64(zip64, size);
            appendUInt64(zip64, compressedSize);
        }
        if (offsetInZip64) {
            appendUInt64(zip64, localOffset);
        }
    }
    uint32_t external = mode << 16;
    if (item.kind == Kind::directory) external |= 0x10;
    if ((item.permissions & 0200) == 0 && item.kind != Kind::symlink) external |= 0x01;

    Bytes record;
    record.reserve(46 + name.size() + zip64.size() + timeExtras.size());
    appendUInt32(record, 0x02014B50);
    appendUInt16(record, versionMadeBy);
    appendUInt16(record, zip64.empty() ? 20 : 45);
    appendUInt16(record, header.flags);
    appendUInt16(record, header.method);
    appendUInt16(record, header.when.time);
    appendUInt16(record, header.when.date);
    appendUInt32(record, header.crc);
    appendUInt32(record, sizesInZip64 ? max32 : compressedSize);
    appendUInt32(record, sizesInZip64 ? max32 : size);
    appendUInt16(record, static_cast<uint32_t>(name.size()));
    appendUInt16(record, static_cast<uint32_t>(zip64.size() + timeExtras.size()));
    appendUInt16(record, 0);  // comment length
    appendUInt16(record, 0);  // disk number start
    appendUInt16(record, 0);  // internal attributes
    appendUInt32(record, external);
    appendUInt32(record, offsetInZip64 ? max32 : localOffset);
    appendBytes(record, name);
    record.insert(record.end(), zip64.begin(), zip64.end());
    record.insert(record.end(), timeExtras.begin(), timeExtras.end());
    if (directory_.empty() || directory_.back().capacity() - directory_.back().size() < record.size()) {
        directory_.emplace_back();
        directory_.back().reserve(std::max(kDirectoryPiece, record.size()));
    }
    directory_.back().insert(directory_.back().end(), record.begin(), record.end());
    ++count_;
}

void ZipArchiveWriter::finish() {
    const auto directoryOffset = static_cast<uint64_t>(output_.offset());
    uint64_t directorySize = 0;
    for (Bytes& piece : directory_) {
        output_.append(piece);
        directorySize += piece.size();
        Bytes().swap(piece);
    }
    directory_.clear();

    Bytes end;
    if (count_ > 65534 || directoryOffset >= max32 || directorySize >= max32) {
        const auto zip64EndOffset = static_cast<uint64_t>(output_.offset());
        appendUInt32(end, 0x06064B50);
        appendUInt64(end, 44);
        appendUInt16(end, versionMadeBy);
        appendUInt16(end, 45);
        appendUInt32(end, 0);
        appendUInt32(end, 0);
        appendUInt64(end, count_);
        appendUInt64(end, count_);
        appendUInt64(end, directorySize);
        appendUInt64(end, directoryOffset);
        appendUInt32(end, 0x07064B50);
        appendUInt32(end, 0);
        appendUInt64(end, zip64EndOffset);
        appendUInt32(end, 1);
    }
    appendUInt32(end, 0x06054B50);
    appendUInt16(end, 0);
    appendUInt16(end, 0);
    appendUInt16(end, static_cast<uint32_t>(std::min<uint64_t>(count_, 65535)));
    appendUInt16(end, static_cast<uint32_t>(std::min<uint64_t>(count_, 65535)));
    appendUInt32(end, std::min(directorySize, max32));
    appendUInt32(end, std::min(directoryOffset, max32));
    appendUInt16(end, 0);
    output_.append(end);
    output_.close();
}

}  // namespace tamarindle
