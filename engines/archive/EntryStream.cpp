/*
 * Pulls one entry's bytes from the reader while keeping its length, checksums and budget in step.
 * Both prefetch and readBuffered get their data through read, so a byte is counted and hashed
 * once, when it leaves the archive, and not again when it is handed out from the pending buffer.
 * Once something has been prefetched, the consumer must go on with readBuffered or takePending,
 * since a direct read would deliver later bytes first. The checksums are compared only when verify
 * is called after the data.
 */
#include "engines/archive/EntryStream.h"

#include <blake2.h>

#include <algorithm>
#include <utility>

#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/Crc32.h"

namespace tamarindle {

namespace {

constexpr size_t kPrefetchSize = 65'536;

}  // namespace

struct EntryStream::Blake2Hasher {
    blake2sp_state state;
};

EntryStream::EntryStream(ArchiveReader& reader, std::optional<int64_t> declared,
                         const std::optional<ArchiveSniffer::Checksum>& expected, bool wraps)
    : reader_(reader), declared_(declared), wraps_(wraps), encrypted_(expected && expected->encrypted) {
    // An engaged value is what makes read compute the CRC; 0 is the start value, not a result.
    if (expected && expected->crc) checksum_ = 0;
    if (expected && expected->blake2) {
        blake2_ = std::make_unique<Blake2Hasher>();
        blake2sp_init(&blake2_->state, BLAKE2S_OUTBYTES);
    }
}

// Defined here because the unique_ptr can destroy the hasher only where its type is complete.
EntryStream::~EntryStream() = default;

ConversionFailure EntryStream::unreadable(ConversionFailure failure) const {
    return encrypted_ ? archivePasswordFailure() : std::move(failure);
}

size_t EntryStream::read(std::span<uint8_t> area, ArchiveBudget& budget) {
    size_t n = 0;
    try {
        n = reader_.read(area);
    } catch (const ConversionFailure& failure) {
        throw unreadable(failure);
    }
    if (n == 0) {
        // This also holds for a wrapped size, which is never more than the real length. Past this
        // line a mismatch can only mean too many bytes, hence the next message.
        if (declared_ && *declared_ > delivered_) throw unreadable(archiveDamagedFailure("An entry is truncated."));
        if (declared_ && !hasDeclaredLength(*declared_, delivered_, wraps_))
            throw unreadable(archiveDamagedFailure("An entry is longer than its declared size."));
        return 0;
    }
    const auto bytes = area.first(n);
    if (__builtin_add_overflow(delivered_, static_cast<int64_t>(n), &delivered_))
        throw archiveDamagedFailure("An entry is longer than its declared size.");
    if (checksum_) checksum_ = updateCrc32(*checksum_, bytes);
    if (blake2_) blake2sp_update(&blake2_->state, bytes.data(), bytes.size());
    // A wrapped size is only known to be right at the end; the budget bounds
    // the length meanwhile.
    if (declared_ && !wraps_ && *declared_ < delivered_)
        throw unreadable(archiveDamagedFailure("An entry is longer than its declared size."));
    budget.addBytes(static_cast<int64_t>(n), reader_.consumedBytes());
    return n;
}

std::span<const uint8_t> EntryStream::prefetch(ArchiveBudget& budget) {
    if (pending_.empty()) {
        std::vector<uint8_t> area(kPrefetchSize);
        // At the end of the entry the area shrinks to nothing, so an empty result means that no
        // data is left. If read throws, the pending bytes stay as they were.
        area.resize(read(area, budget));
        pending_ = std::move(area);
    }
    return pending_;
}

size_t EntryStream::readBuffered(std::span<uint8_t> area, ArchiveBudget& budget) {
    // Pending bytes are not topped up from the archive, so a count below the area's size does not
    // mean the end.
    if (pending_.empty()) return read(area, budget);
    const size_t count = std::min(pending_.size(), area.size());
    std::copy_n(pending_.begin(), count, area.begin());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

void EntryStream::verifyConsumed(ArchiveBudget& budget) {
    if (!pending_.empty()) throw archiveDamagedFailure("An entry was not fully copied.");
    // Asking for one more byte makes read reach the end, where it checks the declared length. The
    // throw here catches surplus bytes that read itself lets through, as with a wrapped size.
    uint8_t probe[1];
    if (read(probe, budget) > 0) throw archiveDamagedFailure("An entry is longer than its declared size.");
}

bool EntryStream::hasDeclaredLength(int64_t declared, int64_t delivered, bool wraps) {
    if (declared == delivered) return true;
    constexpr int64_t lowBits = 0xFFFF'FFFF;
    // With a declared 5 and 4,294,967,301 bytes delivered, the low 32 bits are 5 and the length is
    // accepted if wraps is set.
    return wraps && declared >= 0 && declared <= lowBits && delivered > declared && (delivered & lowBits) == declared;
}

// These bytes are already hashed and charged to the budget, so whoever spools them must not count
// them again.
std::vector<uint8_t> EntryStream::takePending() { return std::exchange(pending_, {}); }

std::optional<Blake2spDigest> EntryStream::blake2() const {
    if (!blake2_) return std::nullopt;
    // Finishing consumes the state: finish a copy so that reading may go on.
    Blake2Hasher copy = *blake2_;
    Blake2spDigest digest;
    blake2sp_final(&copy.state, digest.data(), digest.size());
    return digest;
}

void EntryStream::verify(const std::optional<ArchiveSniffer::Checksum>& expected, const std::string& path) const {
    if (!expected) return;
    try {
        ArchiveSniffer::verifyCRC(checksum_, expected->crc, path);
        ArchiveSniffer::verifyBlake2(blake2(), expected->blake2, path);
    } catch (const ConversionFailure& failure) {
        throw expected->encrypted ? archivePasswordFailure() : failure;
    }
}

}  // namespace tamarindle
