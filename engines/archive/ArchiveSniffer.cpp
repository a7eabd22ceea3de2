#include "engines/archive/ArchiveSniffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>

#include "core/FileFormat.h"
#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/EntryName.h"

namespace tamarindle {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kRar5Signature[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
constexpr uint8_t kRar4Signature[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint64_t kRar5MaximumHeaderSize = 2'097'151;
constexpr size_t kZipTailLength = 65'557;  // the end record plus the longest comment
constexpr size_t kGzipHeadLength = 131'072;

// A read-only descriptor closed when it goes out of scope; close errors are
// of no interest to a reader.
class SniffFile {
public:
    explicit SniffFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~SniffFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    SniffFile(const SniffFile&) = delete;
    SniffFile& operator=(const SniffFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Up to `count` bytes at `offset`; shorter at the end of the file; nothing on
// a read error.
std::optional<Bytes> readAt(int fd, uint64_t offset, size_t count) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return std::nullopt;
    Bytes bytes(count);
    size_t done = 0;
    while (done < count) {
        const uint64_t at = offset + done;
        if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return std::nullopt;
        const ssize_t n = ::pread(fd, bytes.data() + done, count - done, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::optional<uint64_t> sizeOf(int fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<uint64_t>(end);
}

bool startsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

uint16_t le16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool checkedAdd(uint64_t a, uint64_t b, uint64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }

// Reads RAR5 variable-length integers (7 bits a byte, least significant
// first) from a bounded area; a value that runs past the area, past ten bytes
// or past 64 bits is refused.
class VintCursor {
public:
    VintCursor(std::span<const uint8_t> area, size_t position = 0) : area_(area), position_(position) {}

    std::optional<uint64_t> vint() {
        uint64_t value = 0;
        for (int index = 0; index < 10; ++index) {
            if (position_ >= area_.size()) return std::nullopt;
            const uint8_t byte = area_[position_++];
            const uint64_t bits = byte & 0x7F;
            if (index == 9 && bits > 1) return std::nullopt;
            value |= bits << (7 * index);
            if (!(byte & 0x80)) return value;
        }
        return std::nullopt;
    }

    std::optional<std::span<const uint8_t>> take(size_t count) {
        if (position_ > area_.size() || count > area_.size() - position_) return std::nullopt;
        auto taken = area_.subspan(position_, count);
        position_ += count;
        return taken;
    }

    size_t position() const { return position_; }

private:
    std::span<const uint8_t> area_;
    size_t position_;
};

// One RAR5 header as the walk hands it on.
struct Rar5Header {
    uint64_t type = 0;
    std::span<const uint8_t> data;  // from the type field to the end of the extra area
    size_t fieldsStart = 0;         // where the type-specific fields begin in `data`
    uint64_t extraSize = 0;
    bool hasExtra = false;
};

enum class WalkEnd { endOfFile, endOfArchive, stopped, malformed };

// What a walk's visitor answers for each header.
enum class Step { next, stop, malformed };

// Walks the RAR5 header blocks after the signature, without checking their
// CRCs, and skips data areas by position. The visitor may throw.
WalkEnd walkRar5(int fd, uint64_t size, const std::function<Step(const Rar5Header&)>& visit) {
    uint64_t position = sizeof(kRar5Signature);
    while (position < size && size - position > 5) {
        const auto sizeBytes = readAt(fd, position + 4, 3);
        if (!sizeBytes) return WalkEnd::malformed;
        VintCursor sizeCursor(*sizeBytes);
        const auto headerSize = sizeCursor.vint();
        if (!headerSize || *headerSize == 0 || *headerSize > kRar5MaximumHeaderSize) return WalkEnd::malformed;
        const uint64_t dataStart = position + 4 + sizeCursor.position();
        const auto data = readAt(fd, dataStart, static_cast<size_t>(*headerSize));
        if (!data || data->size() != *headerSize) return WalkEnd::malformed;

        VintCursor cursor(*data);
        Rar5Header header;
        header.data = *data;
        const auto type = cursor.vint();
        const auto flags = cursor.vint();
        if (!type || !flags) return WalkEnd::malformed;
        header.type = *type;
        uint64_t dataSize = 0;
        if (*flags & 0x01) {
            const auto extra = cursor.vint();
            if (!extra) return WalkEnd::malformed;
            header.extraSize = *extra;
            header.hasExtra = true;
        }
        if (*flags & 0x02) {
            const auto areaSize = cursor.vint();
            if (!areaSize) return WalkEnd::malformed;
            dataSize = *areaSize;
        }
        header.fieldsStart = cursor.position();
        switch (visit(header)) {
        case Step::next: break;
        case Step::stop: return WalkEnd::stopped;
        case Step::malformed: return WalkEnd::malformed;
        }
        if (header.type == 5) return WalkEnd::endOfArchive;

        uint64_t next = 0;
        if (!checkedAdd(dataStart, *headerSize, next) || !checkedAdd(next, dataSize, next)) return WalkEnd::malformed;
        position = next;
    }
    return WalkEnd::endOfFile;
}

// The extra area of a file or service header: its last `extraSize` bytes,
// when that size is 1 to the header size.
std::optional<std::span<const uint8_t>> extraArea(const Rar5Header& header) {
    if (!header.hasExtra || header.extraSize < 1 || header.extraSize > header.data.size()) return std::nullopt;
    return header.data.subspan(header.data.size() - static_cast<size_t>(header.extraSize));
}

// Calls the visitor with each record's type and data; the walk ends at the
// area's end or at an incomplete size or type.
void forEachExtraRecord(std::span<const uint8_t> area,
                        const std::function<void(uint64_t, std::span<const uint8_t>)>& visit) {
    size_t position = 0;
    while (position < area.size()) {
        VintCursor cursor(area, position);
        const auto recordSize = cursor.vint();
        if (!recordSize) return;
        const size_t recordStart = cursor.position();
        const auto type = cursor.vint();
        if (!type) return;
        const size_t available = area.size() - recordStart;
        const size_t recordEnd = recordStart + static_cast<size_t>(std::min<uint64_t>(*recordSize, available));
        const size_t dataStart = std::min(cursor.position(), recordEnd);
        visit(*type, area.subspan(dataStart, recordEnd - dataStart));
        if (*recordSize > available) return;
        position = recordEnd;
    }
}

// What a RAR5 file header says of its entry and its data.
struct Rar5FileFacts {
    uint64_t flags = 0;
    uint64_t unpackedSize = 0;
    std::optional<uint32_t> crc;
    std::optional<Blake2spDigest> blake2;
    bool redirected = false;  // a link, whose data are none
    bool encrypted = false;   // an encryption record stands in the extra area

    bool isDirectory() const { return flags & 0x01; }
    bool hasUnknownSize() const { return flags & 0x08; }
    bool isPlainFile() const { return !isDirectory() && !hasUnknownSize() && !redirected; }
};

// The facts of a file or service header; none when its fixed fields do not
// parse.
std::optional<Rar5FileFacts> rar5FileFacts(const Rar5Header& header) {
    // The fixed fields end where the extra area begins.
    if (header.hasExtra && header.extraSize > header.data.size()) return std::nullopt;
    const auto fields = header.data.first(header.data.size() - static_cast<size_t>(header.extraSize));
    VintCursor cursor(fields, header.fieldsStart);
    const auto fileFlags = cursor.vint();
    const auto unpackedSize = cursor.vint();
    const auto attributes = cursor.vint();
    if (!fileFlags || !unpackedSize || !attributes) return std::nullopt;

    Rar5FileFacts facts;
    facts.flags = *fileFlags;
    facts.unpackedSize = *unpackedSize;
    bool haveTime = true;
    if (*fileFlags & 0x02) haveTime = cursor.take(4).has_value();
    if (haveTime && (*fileFlags & 0x04)) {
        if (const auto crc = cursor.take(4)) facts.crc = le32(*crc, 0);
    }
    if (const auto area = extraArea(header)) {
        forEachExtraRecord(*area, [&](uint64_t type, std::span<const uint8_t> data) {
            if (type == 1) facts.encrypted = true;
            if (type == 5) facts.redirected = true;
            if (type == 2) {
                VintCursor hash(data);
                const auto hashType = hash.vint();
                if (hashType && *hashType == 0) {
                    if (const auto digest = hash.take(32)) {
                        Blake2spDigest value;
                        std::copy(digest->begin(), digest->end(), value.begin());
                        facts.blake2 = value;
                    }
                }
            }
        });
    }
    return facts;
}

// One RAR 1.5-4.x block header as the walk hands it on.
struct Rar4Header {
    uint64_t position = 0;
    uint8_t type = 0;
    uint16_t flags = 0;
    Bytes bytes;  // the header's first 40 bytes at most; at least 32 for a file header

    bool isDirectory() const { return (flags & 0xFF) >= 0xE0; }
    uint64_t unpackedSize() const {
        uint64_t size = le32(bytes, 11);
        if ((flags & 0x0100) && bytes.size() >= 40) size |= static_cast<uint64_t>(le32(bytes, 36)) << 32;
        return size;
    }
};

// Walks the RAR 1.5-4.x blocks after the marker and skips data areas by
// position. The visitor may throw.
WalkEnd walkRar4(int fd, uint64_t fileSize, const std::function<Step(const Rar4Header&)>& visit) {
    uint64_t position = sizeof(kRar4Signature);
    while (position <= fileSize && fileSize - position >= 7) {
        auto block = readAt(fd, position, 40);
        if (!block || block->size() < 7) return WalkEnd::malformed;
        Rar4Header header{position, (*block)[2], le16(*block, 3), std::move(*block)};
        const auto& b = header.bytes;
        const uint16_t headSize = le16(b, 5);
        if (headSize < 7) return WalkEnd::malformed;
        uint64_t skip = ((header.flags & 0x8000) && b.size() >= 11) ? le32(b, 7) : 0;

        if (header.type == 0x7B) return WalkEnd::endOfArchive;
        if (header.type == 0x74) {
            if (b.size() < 32) return WalkEnd::malformed;
            // A large file keeps the high half of its packed size further on.
            if ((header.flags & 0x0100) && b.size() >= 36) skip |= static_cast<uint64_t>(le32(b, 32)) << 32;
        }
        switch (visit(header)) {
        case Step::next: break;
        case Step::stop: return WalkEnd::stopped;
        case Step::malformed: return WalkEnd::malformed;
        }
        uint64_t next = 0;
        if (!checkedAdd(position, headSize, next) || !checkedAdd(next, skip, next)) return WalkEnd::malformed;
        position = next;
    }
    return WalkEnd::endOfFile;
}

std::optional<std::string> gzipName(std::span<const uint8_t> head, size_t start) {
    if (start >= head.size()) return std::nullopt;
    const auto rest = head.subspan(start);
    const auto zero = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (zero == rest.end()) return std::nullopt;
    const std::string_view bytes(reinterpret_cast<const char*>(rest.data()), static_cast<size_t>(zero - rest.begin()));
    const std::string text = isValidUTF8(bytes) ? std::string(bytes) : decodeLatin1(bytes);

    // Only the last piece of a path: a header must not place the output.
    std::string last;
    size_t pieceStart = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            if (i > pieceStart) last = text.substr(pieceStart, i - pieceStart);
            pieceStart = i + 1;
        }
    }
    std::string name = normalizeNFC(last);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return std::nullopt;
    return name;
}

// The end of central directory record: the last 50 4B 05 06 in the file's
// last 65,557 bytes (the record and the longest comment).
struct ZipEnd {
    uint64_t position = 0;
    Bytes record;  // from the signature to the end of the file
};

std::optional<ZipEnd> findZipEnd(int fd) {
    const uint64_t size = sizeOf(fd).value_or(0);
    const size_t tailLength = static_cast<size_t>(std::min<uint64_t>(size, kZipTailLength));
    const Bytes tail = readAt(fd, size - tailLength, tailLength).value_or(Bytes{});
    if (tail.size() < 22) return std::nullopt;
    for (size_t at = tail.size() - 22 + 1; at-- > 0;) {
        if (tail[at] == 0x50 && tail[at + 1] == 0x4B && tail[at + 2] == 0x05 && tail[at + 3] == 0x06)
            return ZipEnd{size - tailLength + at, Bytes(tail.begin() + static_cast<std::ptrdiff_t>(at), tail.end())};
    }
    return std::nullopt;
}

uint64_t le64(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint64_t>(le32(b, at)) | (static_cast<uint64_t>(le32(b, at + 4)) << 32);
}

// Reads a file front to back in large pieces, for walks over many small
// records.
class ForwardReader {
public:
    ForwardReader(int fd, uint64_t position, uint64_t end) : fd_(fd), position_(position), end_(end) {}

    // The next `count` bytes; nothing when they run past the end or cannot
    // be read. They stay valid until the next call.
    std::optional<std::span<const uint8_t>> take(size_t count) {
        if (count > end_ - position_) return std::nullopt;
        if (count > buffer_.size() - used_) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
            used_ = 0;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(count, kPiece), end_ - position_));
            const uint64_t readFrom = position_ + buffer_.size();
            const auto more = readAt(fd_, readFrom, want - buffer_.size());
            if (!more) return std::nullopt;
            buffer_.insert(buffer_.end(), more->begin(), more->end());
            if (count > buffer_.size()) return std::nullopt;
        }
        const std::span<const uint8_t> taken(buffer_.data() + used_, count);
        used_ += count;
        position_ += count;
        return taken;
    }

    uint64_t position() const { return position_; }

private:
    static constexpr size_t kPiece = 1'048'576;
    int fd_;
    uint64_t position_;
    uint64_t end_;
    Bytes buffer_;
    size_t used_ = 0;
};

// One central directory record as the walk hands it on, with the ZIP64
// extra's values in place of the fields that defer to it.
struct ZipRecord {
    std::string_view name;
    uint16_t method = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeaderOffset = 0;
};

// Walks a ZIP's central directory record by record until the visitor says
// to stop; false when it cannot be walked. `directoryStart` receives where
// the directory begins.
bool walkZipDirectory(int fd, const std::function<bool(const ZipRecord&)>& visit, uint64_t* directoryStart = nullptr) {
    const auto end = findZipEnd(fd);
    if (!end) return false;
    uint64_t directorySize = le32(end->record, 12);
    // The directory ends where the (ZIP64) end records begin, which also
    // finds it in a ZIP with data in front of it.
    uint64_t directoryEnd = end->position;
    if (end->position >= 20) {
        const auto locator = readAt(fd, end->position - 20, 20);
        if (locator && locator->size() == 20 && le32(*locator, 0) == 0x07064B50 && end->position >= 20 + 56) {
            const uint64_t at = end->position - 20 - 56;
            const auto record = readAt(fd, at, 56);
            if (!record || record->size() != 56 || le32(*record, 0) != 0x06064B50) return false;
            directorySize = le64(*record, 40);
            directoryEnd = at;
        }
    }
    if (directorySize > directoryEnd) return false;
    if (directoryStart) *directoryStart = directoryEnd - directorySize;

    ForwardReader reader(fd, directoryEnd - directorySize, directoryEnd);
    while (reader.position() < directoryEnd) {
        const auto fixed = reader.take(46);
        if (!fixed || le32(*fixed, 0) != 0x02014B50) return false;
        ZipRecord record;
        record.method = le16(*fixed, 10);
        record.compressedSize = le32(*fixed, 20);
        record.size = le32(*fixed, 24);
        record.localHeaderOffset = le32(*fixed, 42);
        const uint16_t nameLength = le16(*fixed, 28);
        const uint16_t extraLength = le16(*fixed, 30);
        const uint16_t commentLength = le16(*fixed, 32);
        const auto rest = reader.take(size_t{nameLength} + extraLength + commentLength);
        if (!rest) return false;
        const auto extra = rest->subspan(nameLength, extraLength);
        // The ZIP64 extra holds, in this order, the values whose fields are
        // all ones.
        for (size_t at = 0; at + 4 <= extra.size();) {
            const uint16_t tag = le16(extra, at);
            const uint16_t length = le16(extra, at + 2);
            if (tag == 0x0001) {
                size_t field = at + 4;
                const size_t fieldsEnd = std::min(extra.size(), at + 4 + length);
                for (uint64_t* value : {&record.size, &record.compressedSize, &record.localHeaderOffset}) {
                    if (*value != 0xFFFFFFFF) continue;
                    if (field + 8 > fieldsEnd) break;
                    *value = le64(extra, field);
                    field += 8;
                }
            }
            at += 4 + length;
        }
        record.name = std::string_view(reinterpret_cast<const char*>(rest->data()), nameLength);
        if (!visit(record)) break;
    }
    return true;
}

std::optional<ArchiveSniffer::DeclaredTotals> zipTotals(int fd, const ArchiveLimits& limits) {
    ArchiveSniffer::DeclaredTotals totals;
    const bool walked = walkZipDirectory(fd, [&](const ZipRecord& record) {
        totals.add(record.name, record.size);
        return !totals.exceeds(limits);
    });
    if (!walked) return std::nullopt;
    return totals;
}

// The most a ZIP method can expand its data by: Deflate's longest match
// (258 bytes) from under two bits; none for methods without such a bound.
std::optional<uint64_t> longestExpansion(uint16_t method) {
    switch (method) {
    case 0: return 1;
    case 8: return 1'032;
    default: return std::nullopt;
    }
}

}  // namespace

void ArchiveSniffer::checkSplitOrEncrypted(const std::filesystem::path& source) {
    SniffFile file(source);
    if (!file.isOpen()) return;
    const Bytes head = readAt(file.fd(), 0, 64).value_or(Bytes{});

    if (startsWith(head, kRar5Signature)) {
        rar5Flags(file.fd());
        return;
    }
    if (startsWith(head, kRar4Signature) && head.size() >= 13 && head[9] == 0x73) {
        if (head[10] & 0x01) throw archiveSplitFailure();
        return;
    }
    const uint8_t spanned[] = {0x50, 0x4B, 0x07, 0x08};
    const uint8_t spannedSingle[] = {0x50, 0x4B, 0x30, 0x30};
    const uint8_t localHeader[] = {0x50, 0x4B, 0x03, 0x04};
    if ((startsWith(head, spanned) || startsWith(head, spannedSingle)) && head.size() >= 9 &&
        startsWith(std::span(head).subspan(4), localHeader))
        throw archiveSplitFailure();

    const uint8_t zipMagic[] = {0x50, 0x4B};
    if (!startsWith(head, zipMagic) && FileFormat::fromFileName(source.filename().string()) != FileFormat::zip) return;

    const auto end = findZipEnd(file.fd());
    if (!end) return;
    const uint16_t thisDisk = le16(end->record, 4);
    const uint16_t directoryDisk = le16(end->record, 6);
    const auto single = [](uint16_t disk) { return disk == 0 || disk == 0xFFFF; };
    if (single(thisDisk) && single(directoryDisk)) return;
    throw archiveSplitFailure();
}

void ArchiveSniffer::rar5Flags(int fd) {
    const auto size = sizeOf(fd);
    if (!size) return;
    walkRar5(fd, *size, [](const Rar5Header& header) {
        VintCursor cursor(header.data, header.fieldsStart);
        switch (header.type) {
        case 1: {
            const auto archiveFlags = cursor.vint();
            if (!archiveFlags) return Step::malformed;
            if (*archiveFlags & 0x01) throw archiveSplitFailure();
            return Step::next;
        }
        case 2: {
            // An encryption record says the data are encrypted, but they
            // may be stored in the clear all the same, as libarchive reads
            // them: the data decide, checked against the file's checksum
            // as they are read (EntryStream). A file without one cannot be
            // told apart from encrypted data.
            const auto facts = rar5FileFacts(header);
            if (!facts) return Step::next;
            if (facts->encrypted && !facts->isDirectory() && !facts->redirected &&
                (facts->hasUnknownSize() || (!facts->crc && !facts->blake2)))
                throw archivePasswordFailure();
            return Step::next;
        }
        case 3:
            // Service data (a comment, a quick-open index) are never
            // extracted: whether they are encrypted changes nothing.
            return Step::next;
        case 4:
            throw archivePasswordFailure();
        default:
            return Step::next;
        }
    });
}

std::optional<ArchiveSniffer::GzipHeader> ArchiveSniffer::gzipHeader(const std::filesystem::path& source) {
    SniffFile file(source);
    if (!file.isOpen()) return std::nullopt;
    const Bytes head = readAt(file.fd(), 0, kGzipHeadLength).value_or(Bytes{});
    if (head.size() < 10 || head[0] != 0x1F || head[1] != 0x8B || head[2] != 0x08) return std::nullopt;

    const uint8_t flags = head[3];
    const uint32_t mtime = le32(head, 4);
    GzipHeader header;
    if (mtime != 0) header.modified = ArchiveTime{mtime, 0};

    size_t nameStart = 10;
    if (flags & 0x04) {
        if (head.size() < 12) return std::nullopt;
        nameStart = 12 + le16(head, 10);
    }
    if (flags & 0x08) header.name = gzipName(head, nameStart);
    return header;
}

std::optional<std::unordered_map<std::string, uint64_t>> ArchiveSniffer::zipLongestLengths(
    const std::filesystem::path& source, const ArchiveLimits& limits) {
    SniffFile file(source);
    if (!file.isOpen()) return std::nullopt;
    struct Placed {
        std::string name;
        uint16_t method;
        uint64_t offset;
    };
    std::vector<Placed> placed;
    uint64_t directoryStart = 0;
    const bool walked = walkZipDirectory(
        file.fd(),
        [&](const ZipRecord& record) {
            placed.push_back({std::string(record.name), record.method, record.localHeaderOffset});
            return placed.size() <= static_cast<uint64_t>(limits.maximumEntries);
        },
        &directoryStart);
    if (!walked) return std::nullopt;
    // What lies between an entry's local header and the next one (or the
    // directory) holds all its data, whatever its size fields say.
    std::vector<uint64_t> offsets;
    offsets.reserve(placed.size() + 1);
    for (const auto& entry : placed) offsets.push_back(entry.offset);
    offsets.push_back(directoryStart);
    std::sort(offsets.begin(), offsets.end());
    std::unordered_map<std::string, uint64_t> longest;
    for (const auto& entry : placed) {
        const auto next = std::upper_bound(offsets.begin(), offsets.end(), entry.offset);
        const auto factor = longestExpansion(entry.method);
        uint64_t length = std::numeric_limits<uint64_t>::max();
        if (next != offsets.end() && factor && __builtin_mul_overflow(*next - entry.offset, *factor, &length))
            length = std::numeric_limits<uint64_t>::max();
        auto& kept = longest[entry.name];
        kept = std::max(kept, length);
    }
    return longest;
}

std::optional<uint32_t> ArchiveSniffer::gzipStatedLength(const std::filesystem::path& source) {
    SniffFile file(source);
    if (!file.isOpen()) return std::nullopt;
    const auto head = readAt(file.fd(), 0, 2);
    const auto size = sizeOf(file.fd());
    if (!head || head->size() < 2 || (*head)[0] != 0x1F || (*head)[1] != 0x8B || !size || *size < 18)
        return std::nullopt;
    const auto tail = readAt(file.fd(), *size - 4, 4);
    if (!tail || tail->size() != 4) return std::nullopt;
    return le32(*tail, 0);
}

std::optional<std::vector<ArchiveSniffer::Checksum>> ArchiveSniffer::checksums(const std::filesystem::path& source) {
    SniffFile file(source);
    if (!file.isOpen()) return std::nullopt;
    const auto head = readAt(file.fd(), 0, 8);
    if (!head || head->size() < 7) return std::nullopt;
    const auto size = sizeOf(file.fd());
    if (!size) return std::nullopt;
    if (startsWith(*head, kRar5Signature)) return rar5Checksums(file.fd(), *size);
    if (startsWith(*head, kRar4Signature)) return rar4Checksums(file.fd(), *size);
    return std::nullopt;
}

std::optional<std::vector<ArchiveSniffer::Checksum>> ArchiveSniffer::rar5Checksums(int fd, uint64_t fileSize) {
    std::vector<Checksum> table;
    const WalkEnd end = walkRar5(fd, fileSize, [&table](const Rar5Header& header) {
        if (header.type != 2) return Step::next;
        const auto facts = rar5FileFacts(header);
        if (!facts) return Step::malformed;
        if (facts->isPlainFile() && (facts->crc || facts->blake2))
            table.push_back({facts->unpackedSize, facts->crc, facts->blake2, facts->encrypted});
        return Step::next;
    });
    if (end == WalkEnd::malformed) return std::nullopt;
    return table;
}

std::optional<std::vector<ArchiveSniffer::Checksum>> ArchiveSniffer::rar4Checksums(int fd, uint64_t fileSize) {
    std::vector<Checksum> table;
    const WalkEnd end = walkRar4(fd, fileSize, [&table](const Rar4Header& header) {
        if (header.type != 0x74) return Step::next;
        const auto& b = header.bytes;
        const uint8_t hostOS = b[15];
        const uint32_t crc = le32(b, 16);
        const uint32_t attributes = le32(b, 28);
        const bool symlink = hostOS == 3 && (attributes & 0xF000) == 0xA000;
        if (!header.isDirectory() && !symlink) table.push_back({header.unpackedSize(), crc, std::nullopt});
        return Step::next;
    });
    if (end == WalkEnd::malformed) return std::nullopt;
    return table;
}

std::optional<ArchiveSniffer::DeclaredTotals> ArchiveSniffer::declaredTotals(const std::filesystem::path& source,
                                                                             const ArchiveLimits& limits) {
    SniffFile file(source);
    if (!file.isOpen()) return std::nullopt;
    const auto head = readAt(file.fd(), 0, 8);
    const auto size = sizeOf(file.fd());
    if (!head || !size) return std::nullopt;
    const uint8_t zipEntry[] = {0x50, 0x4B, 0x03, 0x04};
    const uint8_t zipEmpty[] = {0x50, 0x4B, 0x05, 0x06};
    if (startsWith(*head, zipEntry) || startsWith(*head, zipEmpty)) return zipTotals(file.fd(), limits);

    DeclaredTotals totals;
    WalkEnd end = WalkEnd::malformed;
    if (startsWith(*head, kRar5Signature)) {
        end = walkRar5(file.fd(), *size, [&](const Rar5Header& header) {
            if (header.type != 2) return Step::next;
            if (header.hasExtra && header.extraSize > header.data.size()) return Step::malformed;
            VintCursor cursor(header.data.first(header.data.size() - static_cast<size_t>(header.extraSize)),
                              header.fieldsStart);
            const auto fileFlags = cursor.vint();
            const auto unpackedSize = cursor.vint();
            if (!fileFlags || !unpackedSize || !cursor.vint()) return Step::malformed;
            if ((*fileFlags & 0x02) && !cursor.take(4)) return Step::malformed;
            if ((*fileFlags & 0x04) && !cursor.take(4)) return Step::malformed;
            if (!cursor.vint() || !cursor.vint()) return Step::malformed;  // compression, host system
            const auto nameLength = cursor.vint();
            const auto name = nameLength ? cursor.take(static_cast<size_t>(*nameLength)) : std::nullopt;
            if (!name) return Step::malformed;
            // A file of unknown size declares nothing but itself.
            const uint64_t declared = (*fileFlags & 0x08) ? 0 : *unpackedSize;
            totals.add(std::string_view(reinterpret_cast<const char*>(name->data()), name->size()), declared);
            return totals.exceeds(limits) ? Step::stop : Step::next;
        });
    } else if (startsWith(*head, kRar4Signature)) {
        end = walkRar4(file.fd(), *size, [&](const Rar4Header& header) {
            if (header.type != 0x74) return Step::next;
            const uint64_t nameStart = header.position + 32 + ((header.flags & 0x0100) ? 8 : 0);
            const auto name = readAt(file.fd(), nameStart, le16(header.bytes, 26));
            if (!name) return Step::malformed;
            // A Unicode name follows the plain one after a zero byte.
            const auto plain = std::find(name->begin(), name->end(), uint8_t{0});
            totals.add(std::string_view(reinterpret_cast<const char*>(name->data()),
                                        static_cast<size_t>(plain - name->begin())),
                       header.isDirectory() ? 0 : header.unpackedSize());
            return totals.exceeds(limits) ? Step::stop : Step::next;
        });
    }
    if (end == WalkEnd::malformed) return std::nullopt;
    return totals;
}

void ArchiveSniffer::DeclaredTotals::add(std::string_view name, uint64_t size) {
    std::string_view first;
    std::string_view last;
    for (size_t start = 0; start <= name.size();) {
        size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        const auto component = name.substr(start, slash - start);
        if (!component.empty() && component != ".") {
            if (first.empty()) first = component;
            last = component;
        }
        start = slash + 1;
    }
    if (first == "__MACOSX" || last == ".DS_Store") return;
    ++entries;
    const auto added = static_cast<int64_t>(std::min<uint64_t>(size, std::numeric_limits<int64_t>::max()));
    if (__builtin_add_overflow(bytes, added, &bytes)) bytes = std::numeric_limits<int64_t>::max();
}

void ArchiveSniffer::verifyCRC(std::optional<uint32_t> computed, std::optional<uint32_t> stored,
                               const std::string& path) {
    if (stored && computed != stored) throw archiveDamagedFailure("CRC32 mismatch in " + path + ".");
}

void ArchiveSniffer::verifyBlake2(const std::optional<Blake2spDigest>& computed,
                                  const std::optional<Blake2spDigest>& stored, const std::string& path) {
    if (stored && computed != stored) throw archiveDamagedFailure("BLAKE2sp mismatch in " + path + ".");
}

}  // namespace tamarindle
