/*
 * Walks a 7z header without unpacking anything, to total the sizes it declares and reject counts
 * its bytes cannot hold. SevenZipHeader::read() checks the signature, finds the header through the
 * 32-byte start header, reads it whole and hands it to a HeaderCursor. readStreamsInfo() and
 * readFilesInfo() then move that one cursor forward, each expecting it just past its section's id.
 * A file that cannot be opened or is not a 7z gives nothing, while a malformed header throws
 * through damaged().
 */
#include "engines/archive/SevenZipHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#include "core/ConversionFailure.h"
#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/SpoolFile.h"

namespace tamarindle {

namespace {

constexpr uint8_t kSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// The packed streams and the header follow these bytes, and the header's stored offset counts from
// their end.
constexpr uint64_t kStartHeaderSize = 32;
// A plain header is read whole; one this long would list millions of files.
constexpr uint64_t kMaximumPlainHeader = 256ull << 20;
// A compressed header expands to at most this: room for the names, times
// and sizes of far more entries than the limits let through.
constexpr uint64_t kMaximumExpandedHeader = 256ull << 20;

// The ids that introduce the header's sections and lists; kEnd closes them.
enum Property : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEncodedHeader = 0x17,
};

ConversionFailure damaged(const char* what) { return archiveDamagedFailure(std::string("7-Zip header: ") + what); }

// Reads the header's numbers and bytes; every count is checked against the
// bytes that remain before anything is sized by it.
class HeaderCursor {
public:
    explicit HeaderCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t byte() {
        if (position_ >= bytes_.size()) throw damaged("it ends early.");
        return bytes_[position_++];
    }

    // The leading one bits of the first byte say how many bytes follow, lowest first; the bits
    // after the first zero are the value's highest. For 0x81 0x02, one byte follows: 2 | (1 << 8)
    // = 258. A first byte of 0xFF is followed by a full eight-byte value.
    uint64_t number() {
        const uint8_t first = byte();
        uint8_t mask = 0x80;
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= static_cast<uint64_t>(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }

    // A count of items that each take at least `bitsEach` bits of what is left.
    uint64_t count(uint64_t bitsEach = 8) {
        // With 30 bytes left and 24 bits each, at most 10 items pass. The product cannot overflow,
        // since the headers read here are at most 256 MiB.
        const uint64_t value = number();
        if (value > remaining() * 8 / bitsEach) throw damaged("it declares more items than it holds.");
        return value;
    }

    void skip(uint64_t length) {
        // Compared before the position moves, so position_ stays within the bytes and remaining()
        // cannot wrap below zero.
        if (length > remaining()) throw damaged("it ends early.");
        position_ += static_cast<size_t>(length);
    }

    uint64_t remaining() const { return bytes_.size() - position_; }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// A CRC list: an all-defined byte, else a bit vector, then four bytes for
// each defined one. Returns which are defined; `count` must already be
// bounded by the header's length.
std::vector<bool> skipDigests(HeaderCursor& cursor, uint64_t count) {
    std::vector<bool> defined(static_cast<size_t>(count), true);
    if (cursor.byte() == 0) {
        // The highest bit stands for the first item. For ten items, 0xA0 0x40 defines items 0, 2
        // and 9, so twelve bytes of digests follow.
        uint8_t bits = 0;
        for (uint64_t i = 0; i < count; ++i) {
            if (i % 8 == 0) bits = cursor.byte();
            defined[static_cast<size_t>(i)] = (bits & (0x80 >> (i % 8))) != 0;
        }
    }
    const auto present = static_cast<uint64_t>(std::count(defined.begin(), defined.end(), true));
    if (present > cursor.remaining() / 4) throw damaged("it ends early.");
    cursor.skip(present * 4);
    return defined;
}

struct StreamsTotals {
    uint64_t packedBytes = 0;
    uint64_t folders = 0;
    uint64_t unpackedBytes = 0;  // the sum of every folder's final output
    uint64_t substreams = 0;
};

// A sum that wrapped round would look small and pass the size limits, so overflow counts as
// damage.
void addChecked(uint64_t& sum, uint64_t value) {
    if (__builtin_add_overflow(sum, value, &sum)) throw damaged("its sizes overflow.");
}

// The pack, folder and substream sections are each optional but come in this order. After each
// one, `id` holds the id that follows it, so the next test either takes it or leaves it for a
// later one. On return the closing kEnd has been consumed.
StreamsTotals readStreamsInfo(HeaderCursor& cursor) {
    StreamsTotals totals;
    std::vector<uint64_t> outStreamsOfFolder;
    std::vector<uint64_t> substreamsOfFolder;
    std::vector<bool> folderDigests;
    std::vector<uint64_t> mainOutOfFolder;
    uint8_t id = cursor.byte();
    if (id == kPackInfo) {
        cursor.number();  // where the packed streams start
        // Each pack stream needs at least a one-byte size, so count() also bounds the vector
        // skipDigests() makes.
        const uint64_t packStreams = cursor.count();
        for (id = cursor.byte(); id != kEnd; id = cursor.byte()) {
            if (id == kSize) {
                for (uint64_t i = 0; i < packStreams; ++i) addChecked(totals.packedBytes, cursor.number());
            } else if (id == kCRC) {
                skipDigests(cursor, packStreams);
            } else {
                throw damaged("its pack information is unknown.");
            }
        }
        id = cursor.byte();
    }
    if (id == kUnpackInfo) {
        if (cursor.byte() != kFolder) throw damaged("its folders are missing.");
        // Every folder takes a coder count, a coder flag and an unpack size.
        totals.folders = cursor.count(24);
        if (cursor.byte() != 0) throw damaged("its folders lie elsewhere.");
        outStreamsOfFolder.reserve(totals.folders);
        for (uint64_t f = 0; f < totals.folders; ++f) {
            // Two bytes is the least a coder takes: a flag byte and an unpack size, or a flag byte
            // and two stream counts.
            const uint64_t coders = cursor.count(16);
            if (coders == 0) throw damaged("a folder has no coder.");
            uint64_t inStreams = 0;
            uint64_t outStreams = 0;
            for (uint64_t c = 0; c < coders; ++c) {
                const uint8_t flags = cursor.byte();
                if (flags & 0x80) throw damaged("a coder is unknown.");
                // The low four flag bits are the length of the coder's id. 0x10 means that stream
                // counts follow, otherwise the coder has one input and one output; 0x20 means that
                // sized properties follow.
                cursor.skip(flags & 0x0F);
                if (flags & 0x10) {
                    addChecked(inStreams, cursor.count());
                    addChecked(outStreams, cursor.count());
                } else {
                    addChecked(inStreams, 1);
                    addChecked(outStreams, 1);
                }
                if (flags & 0x20) cursor.skip(cursor.number());
            }
            // Checked before `bound` is sized by it: all outputs but one need a bind pair, which
            // takes bytes still to be read.
            if (outStreams == 0 || outStreams > cursor.remaining() + 1) throw damaged("a folder is malformed.");
            const uint64_t bindPairs = outStreams - 1;
            // The folder's output is the one stream no bind pair consumes.
            std::vector<bool> bound(static_cast<size_t>(outStreams), false);
            // A pair names an input and the output that feeds it. With two outputs and a pair
            // naming output 1, output 0 stays unbound and is the folder's result.
            for (uint64_t b = 0; b < bindPairs; ++b) {
                cursor.number();
                const uint64_t out = cursor.number();
                if (out >= outStreams) throw damaged("a folder is malformed.");
                bound[static_cast<size_t>(out)] = true;
            }
            const auto unbound = std::find(bound.begin(), bound.end(), false);
            if (unbound == bound.end()) throw damaged("a folder is malformed.");
            mainOutOfFolder.push_back(static_cast<uint64_t>(unbound - bound.begin()));
            // Keeps the subtraction below from wrapping.
            if (inStreams < bindPairs) throw damaged("a folder is malformed.");
            // Inputs that no coder feeds come from packed streams. Three single-stream coders
            // feeding one with four inputs make 7 inputs, 4 outputs and 3 pairs, hence 4 packed
            // streams.
            const uint64_t packed = inStreams - bindPairs;
            // The indexes of packed streams are listed only when there are several; a single one
            // is implied.
            if (packed > 1) {
                if (packed > cursor.remaining()) throw damaged("a folder is malformed.");
                for (uint64_t p = 0; p < packed; ++p) cursor.number();
            }
            outStreamsOfFolder.push_back(outStreams);
        }
        if (cursor.byte() != kCodersUnpackSize) throw damaged("its unpack sizes are missing.");
        for (size_t f = 0; f < outStreamsOfFolder.size(); ++f) {
            for (uint64_t o = 0; o < outStreamsOfFolder[f]; ++o) {
                const uint64_t size = cursor.number();
                // Sizes are listed for every output, but those between coders are intermediate and
                // would count the same data more than once.
                if (o == mainOutOfFolder[f]) addChecked(totals.unpackedBytes, size);
            }
        }
        // Without a digest list no folder has a known digest, which the substream digests below
        // depend on.
        folderDigests.assign(outStreamsOfFolder.size(), false);
        for (id = cursor.byte(); id != kEnd; id = cursor.byte()) {
            if (id != kCRC) throw damaged("its folder information is unknown.");
            folderDigests = skipDigests(cursor, totals.folders);
        }
        id = cursor.byte();
    }
    // Unless the substream section states other counts, each folder holds one stream.
    substreamsOfFolder.assign(outStreamsOfFolder.size(), 1);
    totals.substreams = totals.folders;
    if (id == kSubStreamsInfo) {
        for (id = cursor.byte(); id != kEnd; id = cursor.byte()) {
            if (id == kNumUnpackStream) {
                // The listed counts replace the default total of one per folder.
                totals.substreams = 0;
                for (auto& count : substreamsOfFolder) {
                    count = cursor.number();
                    addChecked(totals.substreams, count);
                }
                // Every substream but each folder's last needs a stated size.
                if (totals.substreams > cursor.remaining() + totals.folders)
                    throw damaged("it declares more streams than it holds.");
            } else if (id == kSize) {
                // A folder's last size is left out, as it is what remains of the folder's output:
                // three streams list two sizes, one or none list nothing.
                for (const uint64_t count : substreamsOfFolder)
                    for (uint64_t s = 1; s < count; ++s) cursor.number();
            } else if (id == kCRC) {
                // A folder of one stream whose digest it states already lists no other.
                uint64_t unknown = 0;
                // A folder of three streams adds 3, a single stream without a folder digest adds
                // 1, and one with a digest adds 0. The sum cannot exceed totals.substreams, which
                // is already bounded, as skipDigests() requires.
                for (size_t f = 0; f < substreamsOfFolder.size(); ++f)
                    if (substreamsOfFolder[f] != 1 || !folderDigests[f]) unknown += substreamsOfFolder[f];
                skipDigests(cursor, unknown);
            } else {
                throw damaged("its stream information is unknown.");
            }
        }
        id = cursor.byte();
    }
    // A section that is unknown or out of order was taken by no test above and ends up here.
    if (id != kEnd) throw damaged("its stream information is malformed.");
    return totals;
}

void readFilesInfo(HeaderCursor& cursor, uint64_t substreams) {
    // An empty file takes one bit of an empty-stream vector; every other
    // file takes a substream.
    const uint64_t files = cursor.number();
    // With 10 substreams, 26 files leave 16 without data, which need two bytes of bits. The first
    // comparison also keeps the subtraction from wrapping.
    if (files > substreams && (files - substreams) / 8 > cursor.remaining())
        throw damaged("it declares more files than it holds.");
    // Each property is a type, a length and that many bytes. Names, times and attributes are
    // stepped over unread.
    for (uint64_t type = cursor.number(); type != kEnd; type = cursor.number()) cursor.skip(cursor.number());
}

// pread may deliver less than asked, so it is repeated until the buffer is full. Reaching the end
// of the file first counts as damage. The caller limits `length` before this allocates.
std::vector<uint8_t> readExactly(int fd, uint64_t offset, uint64_t length) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw damaged("it cannot be read.");
        done += static_cast<size_t>(n);
    }
    return bytes;
}

}  // namespace

std::optional<SevenZipHeader> SevenZipHeader::read(const std::filesystem::path& source) {
    const ScopedDescriptor file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0) return std::nullopt;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto fileSize = static_cast<uint64_t>(status.st_size);
    uint8_t start[kStartHeaderSize] = {};
    // A short read is accepted as long as it covers the signature, so a truncated 7z is told apart
    // from a file of another kind.
    if (fileSize < sizeof(kSignature) || ::pread(fd, start, sizeof(start), 0) < static_cast<ssize_t>(sizeof(kSignature)) ||
        !std::equal(std::begin(kSignature), std::end(kSignature), start))
        return std::nullopt;
    if (fileSize < kStartHeaderSize) throw damaged("it ends early.");

    const auto le64 = [&](size_t at) {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i) value = (value << 8) | start[at + static_cast<size_t>(i)];
        return value;
    };
    const uint64_t offset = le64(12);
    const uint64_t length = le64(20);
    const uint64_t room = fileSize - kStartHeaderSize;
    // Tested by subtraction because offset + length could wrap. With room for 1000 bytes and an
    // offset of 900, a length of 101 fails.
    if (offset > room || length > room - offset) throw damaged("it lies outside the file.");
    SevenZipHeader result;
    // An archive without entries has no header at all, so its total is known to be zero.
    if (length == 0) {
        result.declaredBytes = 0;
        return result;
    }
    if (length > kMaximumPlainHeader) throw damaged("it is too long.");

    const std::vector<uint8_t> bytes = readExactly(fd, kStartHeaderSize + offset, length);
    HeaderCursor cursor(bytes);
    const uint8_t kind = cursor.byte();
    if (kind == kEncodedHeader) {
        // These streams hold the packed header itself, so unpackedBytes is the size it expands to,
        // not that of the files. declaredBytes therefore stays empty.
        const StreamsTotals totals = readStreamsInfo(cursor);
        if (totals.packedBytes > fileSize) throw damaged("it lies outside the file.");
        if (totals.unpackedBytes > kMaximumExpandedHeader) throw damaged("it is too long.");
        return result;
    }
    if (kind != kHeader) throw damaged("it is malformed.");

    uint8_t id = cursor.byte();
    if (id == kArchiveProperties) {
        for (uint64_t type = cursor.number(); type != kEnd; type = cursor.number()) cursor.skip(cursor.number());
        id = cursor.byte();
    }
    if (id == kAdditionalStreamsInfo) {
        // The totals are dropped; the call checks the section and moves the cursor past it.
        readStreamsInfo(cursor);
        id = cursor.byte();
    }
    // Stays all zero when the main streams section is absent, so every file then has to fit the
    // empty-stream bits.
    StreamsTotals main;
    if (id == kMainStreamsInfo) {
        main = readStreamsInfo(cursor);
        if (main.packedBytes > fileSize) throw damaged("it lies outside the file.");
        id = cursor.byte();
    }
    if (id == kFilesInfo) {
        readFilesInfo(cursor, main.substreams);
        id = cursor.byte();
    }
    if (id != kEnd) throw damaged("it is malformed.");
    result.declaredBytes = main.unpackedBytes;
    return result;
}

}  // namespace tamarindle
