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

enum class WalkEnd { endOfFile, endOfArchive, malformed };

// Walks the RAR5 header blocks after the signature, without checking their
// CRCs, and skips data areas by position. The visitor may throw; it answers
// false to stop the walk as malformed.
WalkEnd walkRar5(int fd, uint64_t size, const std::function<bool(const Rar5Header&)>& visit) {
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
        if (!visit(header)) return WalkEnd::malformed;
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

    const uint64_t size = sizeOf(file.fd()).value_or(0);
    const size_t tailLength = static_cast<size_t>(std::min<uint64_t>(size, kZipTailLength));
    const Bytes tail = readAt(file.fd(), size - tailLength, tailLength).value_or(Bytes{});
    if (tail.size() < 22) return;
    for (size_t at = tail.size() - 22 + 1; at-- > 0;) {
        if (tail[at] == 0x50 && tail[at + 1] == 0x4B && tail[at + 2] == 0x05 && tail[at + 3] == 0x06) {
            const uint16_t thisDisk = le16(tail, at + 4);
            const uint16_t directoryDisk = le16(tail, at + 6);
            const auto single = [](uint16_t disk) { return disk == 0 || disk == 0xFFFF; };
            if (single(thisDisk) && single(directoryDisk)) return;
            throw archiveSplitFailure();
        }
    }
}

void ArchiveSniffer::rar5Flags(int fd) {
    const auto size = sizeOf(fd);
    if (!size) return;
    walkRar5(fd, *size, [](const Rar5Header& header) {
        VintCursor cursor(header.data, header.fieldsStart);
        switch (header.type) {
        case 1: {
            const auto archiveFlags = cursor.vint();
            if (!archiveFlags) return false;
            if (*archiveFlags & 0x01) throw archiveSplitFailure();
            return true;
        }
        case 2:
        case 3:
            if (const auto area = extraArea(header)) {
                forEachExtraRecord(*area, [](uint64_t type, std::span<const uint8_t>) {
                    if (type == 1) throw archivePasswordFailure();
                });
            }
            return true;
        case 4:
            throw archivePasswordFailure();
        default:
            return true;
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
        if (header.type != 2) return true;
        // The fixed fields end where the extra area begins.
        if (header.hasExtra && header.extraSize > header.data.size()) return false;
        const auto fields = header.data.first(header.data.size() - static_cast<size_t>(header.extraSize));
        VintCursor cursor(fields, header.fieldsStart);
        const auto fileFlags = cursor.vint();
        const auto unpackedSize = cursor.vint();
        const auto attributes = cursor.vint();
        if (!fileFlags || !unpackedSize || !attributes) return false;

        Checksum row{*unpackedSize, std::nullopt, std::nullopt};
        bool haveTime = true;
        if (*fileFlags & 0x02) haveTime = cursor.take(4).has_value();
        if (haveTime && (*fileFlags & 0x04)) {
            if (const auto crc = cursor.take(4)) row.crc = le32(*crc, 0);
        }
        bool redirected = false;
        if (const auto area = extraArea(header)) {
            forEachExtraRecord(*area, [&](uint64_t type, std::span<const uint8_t> data) {
                if (type == 5) redirected = true;
                if (type == 2) {
                    VintCursor hash(data);
                    const auto hashType = hash.vint();
                    if (hashType && *hashType == 0) {
                        if (const auto digest = hash.take(32)) {
                            Blake2spDigest value;
                            std::copy(digest->begin(), digest->end(), value.begin());
                            row.blake2 = value;
                        }
                    }
                }
            });
        }
        const bool plainFile = !(*fileFlags & 0x01) && !(*fileFlags & 0x08) && !redirected;
        if (plainFile && (row.crc || row.blake2)) table.push_back(row);
        return true;
    });
    if (end == WalkEnd::malformed) return std::nullopt;
    return table;
}

std::optional<std::vector<ArchiveSniffer::Checksum>> ArchiveSniffer::rar4Checksums(int fd, uint64_t fileSize) {
    std::vector<Checksum> table;
    uint64_t position = sizeof(kRar4Signature);
    while (position <= fileSize && fileSize - position >= 7) {
        const auto block = readAt(fd, position, 40);
        if (!block || block->size() < 7) return std::nullopt;
        const auto& b = *block;
        const uint8_t type = b[2];
        const uint16_t flags = le16(b, 3);
        const uint16_t headSize = le16(b, 5);
        if (headSize < 7) return std::nullopt;
        uint64_t addSize = 0;
        if ((flags & 0x8000) && b.size() >= 11) addSize = le32(b, 7);

        if (type == 0x7B) return table;
        uint64_t skip = addSize;
        if (type == 0x74) {
            if (b.size() < 32) return std::nullopt;
            uint64_t packed = (flags & 0x8000) ? le32(b, 7) : 0;
            uint64_t unpacked = le32(b, 11);
            if (flags & 0x0100) {
                if (b.size() >= 36) packed |= static_cast<uint64_t>(le32(b, 32)) << 32;
                if (b.size() >= 40) unpacked |= static_cast<uint64_t>(le32(b, 36)) << 32;
            }
            const uint8_t hostOS = b[15];
            const uint32_t crc = le32(b, 16);
            const uint32_t attributes = le32(b, 28);
            const bool directory = (flags & 0xFF) >= 0xE0;
            const bool symlink = hostOS == 3 && (attributes & 0xF000) == 0xA000;
            if (!directory && !symlink) table.push_back({unpacked, crc, std::nullopt});
            skip = packed;
        }
        uint64_t next = 0;
        if (!checkedAdd(position, headSize, next) || !checkedAdd(next, skip, next)) return std::nullopt;
        position = next;
    }
    return table;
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
