/*
 * Builds each RAR5 block in memory and writes it through one output file. The constructor writes
 * the signature and main header, add() appends one entry at a time, and finish() writes the end
 * block and closes the file, so it comes last. For each entry, add() gets the optional records
 * from extraArea(), places them in fileHeaderData() and wraps the result with rar5Block(). Entries
 * with data go through the last two steps twice: first with a zero CRC, then with the real one.
 */
#include "engines/archive/Rar5ArchiveWriter.h"

#include <algorithm>
#include <limits>

#include "engines/archive/Crc32.h"
#include "engines/archive/UnixMode.h"
#include "engines/archive/WriterFailures.h"

namespace tamarindle {
namespace {

constexpr size_t bufferSize = 262144;
constexpr size_t maximumHeaderData = 2097152;
constexpr int64_t secondsFrom1601To1970 = 11644473600;
constexpr uint8_t signature[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

// Counts the bytes appendRar5VInt() would write, so that rar5Block() can reserve exactly: 127
// takes one, 128 takes two.
size_t vintLength(uint64_t value) {
    size_t length = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++length;
    }
    return length;
}

Bytes fileHeaderData(const ArchiveItem& item, const Bytes& extra, uint32_t crc) {
    using Kind = ArchiveItem::Kind;
    const bool hasData = item.kind == Kind::file || item.kind == Kind::hardLink;
    // A negative size is declared as 0 here; add() rejects the entry once its data has been read.
    const uint64_t dataSize = hasData ? static_cast<uint64_t>(std::max<int64_t>(item.size, 0)) : 0;
    Bytes data;
    appendRar5VInt(data, 2);  // file header
    // 0x02 announces a data area and 0x01 an extra area, whose size is written only when its bit
    // is set.
    appendRar5VInt(data, extra.empty() ? 0x02 : 0x03);
    if (!extra.empty()) {
        appendRar5VInt(data, extra.size());
    }
    appendRar5VInt(data, dataSize);
    // The 0x04 bit says that a CRC-32 follows the mode, so it has to be set in just the cases
    // where the CRC is appended below.
    appendRar5VInt(data, item.kind == Kind::directory ? 0x01 : hasData ? 0x04 : 0x00);
    // Stored data keeps its length, so the unpacked size equals the data area's size.
    appendRar5VInt(data, dataSize);
    appendRar5VInt(data, unixMode(item));
    if (hasData) {
        appendUInt32(data, crc);
    }
    appendRar5VInt(data, 0);  // version 0, stored
    appendRar5VInt(data, 1);  // Unix
    appendRar5VInt(data, item.path.size());
    data.insert(data.end(), item.path.begin(), item.path.end());
    data.insert(data.end(), extra.begin(), extra.end());
    return data;
}

Bytes extraArea(const ArchiveItem& item) {
    Bytes extra;
    if (item.modified) {
        // The record's length after this byte: one for the type, one for the flags, eight for the
        // time.
        appendRar5VInt(extra, 10);
        appendRar5VInt(extra, 3);     // file time
        appendRar5VInt(extra, 0x02);  // modification time, Windows format
        appendUInt64(extra, rar5FileTime(*item.modified));
    }
    if (item.kind == ArchiveItem::Kind::symlink) {
        const std::string target = item.link.value_or("");
        // Built apart, because its length has to precede it.
        Bytes record;
        appendRar5VInt(record, 5);  // file system redirection
        appendRar5VInt(record, 1);  // Unix symbolic link
        appendRar5VInt(record, 0);
        appendRar5VInt(record, target.size());
        record.insert(record.end(), target.begin(), target.end());
        appendRar5VInt(extra, record.size());
        extra.insert(extra.end(), record.begin(), record.end());
    }
    return extra;
}

Bytes endOfArchiveBlock() { return rar5Block({0x05, 0x00, 0x00}); }

}  // namespace

void appendRar5VInt(Bytes& bytes, uint64_t value) {
    while (value >= 0x80) {
        bytes.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(value));
}

Bytes rar5Block(const Bytes& headerData) {
    Bytes sized;
    sized.reserve(vintLength(headerData.size()) + headerData.size());
    appendRar5VInt(sized, headerData.size());
    sized.insert(sized.end(), headerData.begin(), headerData.end());
    Bytes block;
    block.reserve(4 + sized.size());
    appendUInt32(block, updateCrc32(0, sized));
    block.insert(block.end(), sized.begin(), sized.end());
    return block;
}

uint64_t rar5FileTime(const ArchiveTime& time) {
    // Summed in 128 bits: seconds near the 64-bit limit would overflow.
    const __int128 seconds = std::max(time.seconds, -secondsFrom1601To1970);
    const auto since1601 = static_cast<unsigned __int128>(seconds + secondsFrom1601To1970);
    // One tick is 100 ns: 1970-01-01 gives 116444736000000000.
    const auto ticks =
        since1601 * 10000000u + static_cast<unsigned __int128>(std::max<int64_t>(time.nanoseconds, 0) / 100);
    constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
    return ticks > largest ? largest : static_cast<uint64_t>(ticks);
}

Rar5ArchiveWriter::Rar5ArchiveWriter(const std::filesystem::path& url)
    : output_(url), buffer_(std::make_unique_for_overwrite<uint8_t[]>(bufferSize)) {
    Bytes start(std::begin(signature), std::end(signature));
    const Bytes main = rar5Block({0x01, 0x00, 0x00});
    start.insert(start.end(), main.begin(), main.end());
    output_.append(start);
}

void Rar5ArchiveWriter::add(const ArchiveItem& item, const EntryReader& reader) {
    using Kind = ArchiveItem::Kind;
    const Bytes extra = extraArea(item);
    const Bytes data = fileHeaderData(item, extra, 0);
    if (data.size() >= maximumHeaderData) {
        throw ConversionFailure::invalid("A path is too long for RAR: " + item.path);
    }
    const int64_t headerOffset = output_.offset();
    output_.append(rar5Block(data));
    if (item.kind == Kind::directory || item.kind == Kind::symlink) {
        return;
    }
    if (!reader) {
        throw fileEntryWithoutDataFailure();
    }
    uint64_t total = 0;
    uint32_t crc = 0;
    for (;;) {
        const size_t n = reader(std::span<uint8_t>(buffer_.get(), bufferSize));
        if (n == 0) {
            break;
        }
        const std::span<const uint8_t> chunk{buffer_.get(), n};
        total += n;
        crc = updateCrc32(crc, chunk);
        output_.append(chunk);
    }
    // The sign is tested first so that a negative size is not cast to a huge unsigned one. The
    // header already on disk declares item.size, so any other total would make it wrong.
    if (item.size < 0 || total != static_cast<uint64_t>(item.size)) {
        throw entryChangedSizeFailure();
    }
    output_.flush();
    // The CRC takes four bytes whatever its value, so this header is as long as the first one and
    // covers it without touching the data.
    output_.overwrite(rar5Block(fileHeaderData(item, extra, crc)), headerOffset);
}

void Rar5ArchiveWriter::finish() {
    output_.append(endOfArchiveBlock());
    output_.close();
}

}  // namespace tamarindle
