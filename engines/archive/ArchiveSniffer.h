#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engines/archive/ArchiveItem.h"
#include "engines/archive/ArchiveLimits.h"

namespace tamarindle {

using Blake2spDigest = std::array<uint8_t, 32>;

// The checks the archive engine makes by reading a source's bytes itself,
// beside libarchive: split volumes, RAR5 encryption, the gzip header's name
// and time, and the checksums a RAR archive stores for its files.
//
// Nothing here reports a file as damaged: a file that cannot be opened or
// read, or whose headers do not parse, passes quietly, and the archive reader
// reports whatever is wrong.
class ArchiveSniffer {
public:
    // What a RAR archive stores for one plain file. RAR5 files hashed with
    // BLAKE2sp store no CRC-32; their digest stands in for it.
    struct Checksum {
        uint64_t size = 0;
        std::optional<uint32_t> crc;
        std::optional<Blake2spDigest> blake2;
        // The RAR5 header carries an encryption record: data that do not
        // read as stored, or do not match, are encrypted ones.
        bool encrypted = false;

        friend bool operator==(const Checksum&, const Checksum&) = default;
    };

    // What an archive declares before any of its data: how many entries a
    // copy would count (entries dropped by name, ".DS_Store" files and the
    // "__MACOSX" folder, are left out) and how many bytes they expand to.
    struct DeclaredTotals {
        int64_t entries = 0;
        int64_t bytes = 0;

        void add(std::string_view name, uint64_t size);
        bool exceeds(const ArchiveLimits& limits) const {
            return entries > limits.maximumEntries || bytes > limits.maximumBytes;
        }
    };

    struct GzipHeader {
        std::optional<std::string> name;
        std::optional<ArchiveTime> modified;

        friend bool operator==(const GzipHeader&, const GzipHeader&) = default;
    };

    // Throws the split failure for one volume of a split ZIP, RAR4 or RAR5
    // set, and the password failure for a RAR5 archive whose headers are
    // encrypted or with a file whose data are said to be and cannot be
    // checked (no checksum, or no known size). Other files with an
    // encryption record are left to their reading (EntryStream).
    static void checkSplitOrEncrypted(const std::filesystem::path& source);

    // Walks the RAR5 headers of an open file; throws as checkSplitOrEncrypted.
    static void rar5Flags(int fd);

    // The name and time a gzip header stores; nothing for a file that is not
    // gzip or cannot be read.
    static std::optional<GzipHeader> gzipHeader(const std::filesystem::path& source);

    // For every entry name of a ZIP, the most its data can expand to, from
    // the room its data takes in the file and its method (the largest for
    // a name given twice); nothing when the central directory cannot be
    // walked or lists more entries than the limits allow.
    static std::optional<std::unordered_map<std::string, uint64_t>> zipLongestLengths(
        const std::filesystem::path& source, const ArchiveLimits& limits);

    // The length a gzip file's last trailer states (modulo 4 GiB); nothing
    // for a file that is not gzip or cannot be read.
    static std::optional<uint32_t> gzipStatedLength(const std::filesystem::path& source);

    // One row per plain file of a RAR archive, in header order; nothing when
    // the file is no RAR archive or its headers cannot be walked.
    static std::optional<std::vector<Checksum>> checksums(const std::filesystem::path& source);
    static std::optional<std::vector<Checksum>> rar5Checksums(int fd, uint64_t fileSize);
    static std::optional<std::vector<Checksum>> rar4Checksums(int fd, uint64_t fileSize);

    // The totals a ZIP's central directory or a RAR's file headers declare;
    // nothing for other files and for headers that cannot be walked. The walk
    // stops once the totals exceed the limits.
    static std::optional<DeclaredTotals> declaredTotals(const std::filesystem::path& source,
                                                        const ArchiveLimits& limits);

    // The damaged failure naming the entry when a stored value is given and
    // the computed one is absent or differs; nothing to check otherwise.
    static void verifyCRC(std::optional<uint32_t> computed, std::optional<uint32_t> stored, const std::string& path);
    static void verifyBlake2(const std::optional<Blake2spDigest>& computed, const std::optional<Blake2spDigest>& stored,
                             const std::string& path);
};

}  // namespace tamarindle
