/*
 * Produces a tar stream of 512-byte blocks, plain or through a gzip encoder. For each entry, add
 * works out which values the classic ustar header can't hold, writes those as a pax extended
 * header, then the ustar header with shortened or clamped values, then the data. All of it goes
 * through one emit function, whose byte count drives the padding. Calling finish writes the end
 * marker and closes the file, so it must come last.
 */
#include "engines/archive/PaxTarWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "core/NumberFormat.h"
#include "engines/archive/EntryName.h"
#include "engines/archive/WriterFailures.h"

namespace tamarindle {
namespace {

constexpr size_t blockSize = 512;
constexpr size_t recordSize = 10240;
constexpr size_t bufferSize = 262144;
constexpr int64_t largestOwnerId = 2097151;        // 7 octal digits
constexpr int64_t largestUstarNumber = 8589934591;  // 11 octal digits
// As long as the largest padding unit, so one piece of it covers any gap.
constexpr std::array<uint8_t, recordSize> zeros{};

using Block = std::array<uint8_t, blockSize>;

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// std::copy_n rather than memcpy: an empty field's data may be null.
void put(Block& block, size_t offset, size_t width, std::string_view bytes) {
    std::copy_n(bytes.data(), std::min(width, bytes.size()), block.data() + offset);
}

void put(Block& block, size_t offset, const Bytes& bytes) {
    std::copy_n(bytes.data(), bytes.size(), block.data() + offset);
}

// At most 31 bytes, which leaves a zero at the end of the 32-byte field. Other names give an empty
// field, and add puts them in a pax record.
std::string tarOwnerNameField(const std::optional<std::string>& name) {
    if (name && name->size() <= 31 && isAscii(*name)) return *name;
    return {};
}

// The views own nothing: the strings behind them must live until ustarBlock has copied them.
struct UstarFields {
    std::string_view name;
    int64_t mode = 0;
    int64_t uid = 0;
    int64_t gid = 0;
    int64_t size = 0;
    int64_t mtime = 0;
    char typeflag = '0';
    std::string_view linkname;
    std::string uname;
    std::string gname;
    std::string_view prefix;
};

// Unset bytes stay zero, which ends short text fields. A text that fills its field exactly has no
// terminator.
Block ustarBlock(const UstarFields& fields) {
    Block block{};
    put(block, 0, 100, fields.name);
    put(block, 100, tarNumericField(fields.mode, 8));
    put(block, 108, tarNumericField(fields.uid, 8));
    put(block, 116, tarNumericField(fields.gid, 8));
    put(block, 124, tarNumericField(fields.size, 12));
    put(block, 136, tarNumericField(fields.mtime, 12));
    block[156] = static_cast<uint8_t>(fields.typeflag);
    put(block, 157, 100, fields.linkname);
    put(block, 257, 6, std::string_view("ustar\0", 6));
    put(block, 263, 2, "00");
    put(block, 265, 32, fields.uname);
    put(block, 297, 32, fields.gname);
    put(block, 329, tarNumericField(0, 8));
    put(block, 337, tarNumericField(0, 8));
    put(block, 345, 155, fields.prefix);
    // The checksum is taken with its own field filled with spaces, so this must come before the
    // sum.
    put(block, 148, 8, "        ");
    unsigned sum = 0;
    for (uint8_t byte : block) sum += byte;
    char checksum[8];
    // Six octal digits are enough, as 512 bytes of 255 add up to 130560, below 8^6 = 262144. A sum
    // of 4937 is written as "011511".
    for (int i = 5; i >= 0; --i) {
        checksum[i] = static_cast<char>('0' + (sum & 7));
        sum >>= 3;
    }
    checksum[6] = '\0';
    checksum[7] = ' ';
    put(block, 148, 8, std::string_view(checksum, 8));
    return block;
}

char typeflagOf(ArchiveItem::Kind kind) {
    switch (kind) {
    case ArchiveItem::Kind::directory: return '5';
    case ArchiveItem::Kind::symlink: return '2';
    case ArchiveItem::Kind::hardLink: return '1';
    case ArchiveItem::Kind::file: break;
    }
    return '0';
}

}  // namespace

// Octal digits with a closing zero byte where the value fits, otherwise big-endian binary after a
// marker byte. At width 8, 420 gives "0000644", while 2097152 needs eight digits and becomes 80 00
// 00 00 00 20 00 00.
Bytes tarNumericField(int64_t value, size_t width) {
    Bytes field(width, 0);
    const size_t digits = width - 1;
    // From 22 digits on, any non-negative value fits, and the shift would reach 66 bits, which is
    // undefined for a 64-bit type.
    const bool fitsOctal = value >= 0 && (digits >= 22 || (static_cast<uint64_t>(value) >> (3 * digits)) == 0);
    if (fitsOctal) {
        auto rest = static_cast<uint64_t>(value);
        for (size_t i = digits; i-- > 0;) {
            field[i] = static_cast<uint8_t>('0' + (rest & 7));
            rest >>= 3;
        }
        return field;
    }
    field[0] = value < 0 ? 0xFF : 0x80;
    auto rest = static_cast<uint64_t>(value);
    for (size_t i = width; i-- > 1;) {
        // Bytes beyond the 64-bit value repeat its sign.
        field[i] = static_cast<uint8_t>(rest);
        rest = value < 0 ? (rest >> 8) | (uint64_t{0xFF} << 56) : rest >> 8;
    }
    return field;
}

// The length at the front counts its own digits, so it is repeated until it settles. With a body
// of 99 bytes, 100 has three digits, which gives 102; that also has three digits, so 102 stands.
std::string paxRecord(std::string_view key, std::string_view value) {
    const size_t body = 1 + key.size() + 1 + value.size() + 1;  // " key=value\n"
    size_t length = body + 1;
    for (;;) {
        const size_t next = body + formatUnsigned(length).size();
        if (next == length) break;
        length = next;
    }
    std::string record = formatUnsigned(length);
    record += ' ';
    record += key;
    record += '=';
    record += value;
    record += '\n';
    return record;
}

std::string paxTime(const ArchiveTime& time) {
    if (time.nanoseconds == 0) {
        return formatInteger(time.seconds);
    }
    const auto nineDigits = [](int64_t value) {
        std::string digits = formatInteger(value);
        return std::string(9 - std::min<size_t>(9, digits.size()), '0') + digits;
    };
    if (time.seconds >= 0) {
        return formatInteger(time.seconds) + "." + nineDigits(time.nanoseconds);
    }
    // Nanoseconds count forward from the whole second, also before 1970, while the text needs a
    // sign and a magnitude. So -2 s plus 250000000 ns, which is -1.75 s, becomes "-1.750000000".
    return "-" + formatInteger(-time.seconds - 1) + "." + nineDigits(1000000000 - time.nanoseconds);
}

// Cuts to at most n bytes without splitting a character: it steps back while the first byte left
// out is a continuation byte. If a two-byte character starts at index 99 and n is 100, 99 bytes
// are kept.
std::string_view utf8Prefix(std::string_view bytes, size_t n) {
    if (bytes.size() <= n) {
        return bytes;
    }
    for (size_t k = n; k >= 1; --k) {
        const auto byte = static_cast<uint8_t>(bytes[k]);
        if (byte < 0x80 || byte > 0xBF) {
            return bytes.substr(0, k);
        }
    }
    return bytes.substr(0, 0);
}

// Finds the rightmost slash that leaves at most 155 bytes before it and 100 after. A 120-byte path
// whose only slash is at index 30 splits into 30 and 89 bytes; the slash itself is not stored.
std::optional<TarPathSplit> tarSplitPath(std::string_view path) {
    if (path.size() < 2) {
        return std::nullopt;
    }
    // Starting at size - 2 keeps the name from being empty, so a folder's closing slash is never
    // the split point.
    for (size_t i = std::min<size_t>(155, path.size() - 2); i >= 1; --i) {
        if (path[i] == '/' && path.size() - i - 1 <= 100) {
            return TarPathSplit{std::string(path.substr(0, i)), std::string(path.substr(i + 1))};
        }
    }
    return std::nullopt;
}

PaxTarWriter::PaxTarWriter(const std::filesystem::path& url, bool compressed, int level)
    : output_(url), buffer_(std::make_unique_for_overwrite<uint8_t[]>(bufferSize)) {
    if (compressed) {
        // The gzip header carries neither a name nor a time.
        gzip_.emplace(output_, std::clamp(level, 0, 9), std::nullopt, 0, true);
    }
}

// Counts bytes before compression, because the padding must align the tar stream and not the
// compressed output.
void PaxTarWriter::emit(std::span<const uint8_t> bytes) {
    if (gzip_) {
        gzip_->write(bytes);
    } else {
        output_.append(bytes);
    }
    written_ += bytes.size();
}

void PaxTarWriter::padTo(uint64_t multiple) {
    const uint64_t remainder = written_ % multiple;
    if (remainder != 0) {
        emit(std::span(zeros.data(), multiple - remainder));
    }
}

void PaxTarWriter::add(const ArchiveItem& item, const EntryReader& reader) {
    using Kind = ArchiveItem::Kind;
    if (item.kind == Kind::file && !reader) {
        throw fileEntryWithoutDataFailure();
    }
    std::string path = item.path;
    if (item.kind == Kind::directory) {
        path += '/';
    }
    std::string prefix;
    std::string name;
    bool pathFits = true;
    if (path.size() <= 100) {
        name = path;
    } else if (auto split = tarSplitPath(path)) {
        prefix = std::move(split->prefix);
        name = std::move(split->name);
    } else {
        name = std::string(utf8Prefix(path, 100));
        pathFits = false;
    }
    // An entry without a date gets the current time.
    const ArchiveTime modified =
        item.modified.value_or(ArchiveTime{static_cast<int64_t>(std::time(nullptr)), 0});
    const bool hasLink = (item.kind == Kind::symlink || item.kind == Kind::hardLink) && item.link;
    const std::string link = hasLink ? *item.link : std::string();

    std::string records;
    // Pax records are UTF-8 unless said otherwise: a name that is not (a
    // local file's bytes) is marked as bytes, so readers keep it as it is.
    if (!isValidUTF8(path) || (hasLink && !isValidUTF8(link))) records += paxRecord("hdrcharset", "BINARY");
    if (!pathFits || !isAscii(path)) records += paxRecord("path", path);
    if (hasLink && (link.size() >= 101 || !isAscii(link))) records += paxRecord("linkpath", link);
    if (item.kind == Kind::file && item.size >= largestUstarNumber + 1) {
        records += paxRecord("size", formatInteger(item.size));
    }
    if (item.uid < 0 || item.uid > largestOwnerId) records += paxRecord("uid", formatInteger(item.uid));
    if (item.gid < 0 || item.gid > largestOwnerId) records += paxRecord("gid", formatInteger(item.gid));
    if (item.uname && (item.uname->size() >= 32 || !isAscii(*item.uname))) {
        records += paxRecord("uname", *item.uname);
    }
    if (item.gname && (item.gname->size() >= 32 || !isAscii(*item.gname))) {
        records += paxRecord("gname", *item.gname);
    }
    // Must be the last check: a fraction of a second alone doesn't call for a pax header, but it
    // is included when another record already does.
    if (modified.seconds < 0 || modified.seconds > largestUstarNumber ||
        (!records.empty() && modified.nanoseconds != 0)) {
        records += paxRecord("mtime", paxTime(modified));
    }

    const int64_t mtimeField = std::clamp<int64_t>(modified.seconds, 0, largestUstarNumber);
    // Type 'x' applies its records to the entry that follows, so this header and its padded data
    // come directly before the ustar header.
    if (!records.empty()) {
        UstarFields pax;
        pax.name = "././@PaxHeader";
        pax.mode = 0644;
        pax.size = static_cast<int64_t>(records.size());
        pax.mtime = mtimeField;
        pax.typeflag = 'x';
        emit(ustarBlock(pax));
        emit(std::span(reinterpret_cast<const uint8_t*>(records.data()), records.size()));
        padTo(blockSize);
    }

    UstarFields fields;
    fields.name = name;
    fields.mode = item.permissions & 07777;
    // Out-of-range values are clamped here, and the exact ones are in the pax records, which take
    // precedence for readers that know them.
    fields.uid = std::clamp<int64_t>(item.uid, 0, largestOwnerId);
    fields.gid = std::clamp<int64_t>(item.gid, 0, largestOwnerId);
    // Other kinds have no data blocks, so a size here would make readers skip over the next
    // header.
    fields.size = item.kind == Kind::file ? item.size : 0;
    fields.mtime = mtimeField;
    fields.typeflag = typeflagOf(item.kind);
    fields.linkname = hasLink ? utf8Prefix(link, 100) : std::string_view();
    fields.uname = tarOwnerNameField(item.uname);
    fields.gname = tarOwnerNameField(item.gname);
    fields.prefix = prefix;
    emit(ustarBlock(fields));

    if (item.kind != Kind::file) {
        return;
    }
    uint64_t total = 0;
    for (;;) {
        const size_t n = reader(std::span<uint8_t>(buffer_.get(), bufferSize));
        if (n == 0) {
            break;
        }
        total += n;
        emit(std::span<const uint8_t>(buffer_.get(), n));
    }
    // The size is already in the header and can't be changed, so data of another length would
    // misplace every later entry.
    if (item.size < 0 || total != static_cast<uint64_t>(item.size)) {
        throw entryChangedSizeFailure();
    }
    // The next header must start on a block boundary: 700 bytes of data are followed by 324 zeros.
    padTo(blockSize);
}

void PaxTarWriter::finish() {
    // Two zero blocks mark the end, and the stream is then filled to a multiple of 10240. One
    // 700-byte file without pax records takes 512 + 1024 + 1024 = 2560 bytes, so 7680 zeros
    // follow.
    emit(std::span(zeros.data(), 2 * blockSize));
    padTo(recordSize);
    // The gzip trailer goes into the same file, so it has to be written before the close.
    if (gzip_) {
        gzip_->finish();
    }
    output_.close();
}

}  // namespace tamarindle
