#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engines/archive/ArchiveBudget.h"
#include "engines/archive/ArchiveReader.h"
#include "engines/archive/ArchiveSniffer.h"

namespace tamarindle {

// The checked reader of one entry's data: it holds the entry to the size the
// archive declares, computes the checksums the archive stores for it as the
// bytes pass, and counts every byte against the transcode's budget.
class EntryStream {
public:
    // `expected` is the entry's row of the RAR checksum table, when it has
    // one: the stream then computes the CRC-32 and/or the BLAKE2sp digest
    // that the row holds. For a row marked encrypted, data that the reader
    // cannot read, or that do not have their size or checksum, fail as
    // encrypted (the password failure) rather than as damaged.
    // `wraps`: the declared size may be only the low 32 bits of the length
    // (a ZIP entry's size field, which old writers let wrap past 4 GiB).
    EntryStream(ArchiveReader& reader, std::optional<int64_t> declared,
                const std::optional<ArchiveSniffer::Checksum>& expected = std::nullopt, bool wraps = false);
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    // The entry's next bytes straight from the archive; 0 at the end. Fails
    // when the entry is longer or shorter than declared.
    size_t read(std::span<uint8_t> area, ArchiveBudget& budget);
    // Reads once ahead (up to 65,536 bytes) unless bytes are pending already,
    // and returns the pending bytes; they are still delivered by readBuffered.
    std::span<const uint8_t> prefetch(ArchiveBudget& budget);
    // Pending bytes first, then the archive.
    size_t readBuffered(std::span<uint8_t> area, ArchiveBudget& budget);
    // After a destination took an entry of declared size: fails when bytes
    // were left unread.
    void verifyConsumed(ArchiveBudget& budget);

    // Hands out and forgets the pending bytes (for spooling).
    std::vector<uint8_t> takePending();

    // Whether an entry that ended after `delivered` bytes has the length it
    // declares: equal, or with `wraps` equal in the low 32 bits and no
    // shorter.
    static bool hasDeclaredLength(int64_t declared, int64_t delivered, bool wraps);

    int64_t delivered() const { return delivered_; }
    // The running CRC-32, present when a stored CRC is to be checked.
    std::optional<uint32_t> checksum() const { return checksum_; }
    // The BLAKE2sp digest of the bytes so far, present when a stored digest
    // is to be checked.
    std::optional<Blake2spDigest> blake2() const;
    // Compares what was computed with the stored row; throws the damaged
    // failure naming the path on a mismatch.
    void verify(const std::optional<ArchiveSniffer::Checksum>& expected, const std::string& path) const;

private:
    // The failure for the entry's data as read, for an encrypted row the
    // password failure.
    ConversionFailure unreadable(ConversionFailure failure) const;

    ArchiveReader& reader_;
    std::optional<int64_t> declared_;
    bool wraps_;
    bool encrypted_ = false;
    int64_t delivered_ = 0;
    std::optional<uint32_t> checksum_;
    struct Blake2Hasher;
    std::unique_ptr<Blake2Hasher> blake2_;
    std::vector<uint8_t> pending_;
};

}  // namespace tamarindle
