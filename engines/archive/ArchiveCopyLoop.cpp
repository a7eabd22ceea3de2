// The archive layout of ArchiveTranscoder: the copy loop and its second pass.

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/Uuid.h"
#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/ArchiveOutputFile.h"
#include "engines/archive/ArchiveSniffer.h"
#include "engines/archive/ArchiveTranscoder.h"
#include "engines/archive/EntryStream.h"
#include "engines/archive/SpoolFile.h"

namespace tamarindle {

namespace {

constexpr size_t kAreaSize = 65'536;
// Chains of hard links are followed at most this far, so a cycle cannot loop.
constexpr int kMaximumLinkHops = 65;

// "__MACOSX" and "__MACOSX/a" match, "__MACOSX2/a" does not.
bool isMacOSXPath(const std::string& path) { return path == "__MACOSX" || path.starts_with("__MACOSX/"); }

bool startsWithAppleDoubleMagic(std::span<const uint8_t> bytes) {
    static constexpr uint8_t magic[] = {0x00, 0x05, 0x16, 0x07};
    return bytes.size() >= sizeof(magic) && std::equal(std::begin(magic), std::end(magic), bytes.begin());
}

std::optional<int64_t> declaredSize(const cc_archive_entry& record) {
    if (!record.size_is_set) return std::nullopt;
    return record.size;
}

// The first name of a cpio hard-link set: the "newc" format stores the data
// only with the set's last name, so the names before it wait for it.
bool startsHardLinkSet(const cc_archive_entry& record, int family) {
    // A set of three names opens with a record that has nlink 3, size 0 and no hardlink. An empty
    // file with nlink 1 does not match and is added at once.
    return family == ArchiveFormatFamily::cpio && record.type == 1 && !record.hardlink && record.nlink > 1 &&
           record.size_is_set && record.size == 0;
}

// The names of such a set seen so far, in archive order.
struct HeldLinkSet {
    ArchiveItem first;
    std::vector<ArchiveItem> links;  // hard links to first
};

size_t noData(std::span<uint8_t>) { return 0; }

ConversionFailure missingHardLinkTargetFailure(const std::string& path) {
    return ConversionFailure::invalid("The archive contains a hard link to a file that isn’t in it: " + path);
}

// Adds a spooled copy of an entry to the sink with its exact size.
void addSpooled(ArchiveSink& sink, const ArchiveItem& item, const std::filesystem::path& spool,
                const std::shared_ptr<ProcessCancellation>& cancellation) {
    const ScopedDescriptor fd(::open(spool.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        throw posixFailure(error, spool.string());
    }
    int64_t running = 0;
    sink.add(item, [&](std::span<uint8_t> area) {
        return readSpoolFile(area, cancellation, fd.get(), spool, running, item);
    });
}

}  // namespace

// Reads the source once, front to back, and hands entries to the sink as they come. Two kinds
// wait: the names of a cpio hard-link set, until the set's data or the end of the archive, and
// hard links for a sink that cannot store them, until copyWithSpool reads the source again.
// linkTargets maps a link to the path whose record holds the data, so that the second reading
// knows what to look for. A failure is thrown with the sink partly filled, so its content counts
// only once this returns.
void ArchiveTranscoder::transcodeArchive(ArchiveSink& sink) const {
    ArchiveReader reader(source, false);
    ArchiveBudget budget(limits, cancellation, progress, fileSizeOrZero(source));
    budget.watchRoom(workspace);
    PathLedger ledger;
    std::unordered_map<std::string, std::string> linkTargets;
    std::vector<DeferredLink> deferredLinks;
    std::list<HeldLinkSet> heldSets;
    std::unordered_map<std::string, std::list<HeldLinkSet>::iterator> heldSetOfFirstName;
    std::optional<std::vector<ArchiveSniffer::Checksum>> checksums;
    size_t checksumIndex = 0;
    std::optional<std::unordered_map<std::string, uint64_t>> zipLongest;
    const bool keepsMacOSX = sink.keepsMacOSXFolder();

    for (;;) {
        cc_archive_entry record{};
        const int status = reader.nextStatus(record);
        if (status == 0) break;
        if (status < 0) throw reader.failure();

        budget.checkCancelled();
        if (record.is_encrypted) throw archivePasswordFailure();

        const int formatCode = reader.formatCode();
        const int family = formatCode & ArchiveFormatFamily::mask;
        std::optional<ArchiveSniffer::Checksum> expected;
        if (family == ArchiveFormatFamily::rar || family == ArchiveFormatFamily::rar5) {
            if (!checksums)
                checksums = ArchiveSniffer::checksums(source).value_or(std::vector<ArchiveSniffer::Checksum>{});
            // The table lists plain files in header order; the row is taken
            // before validation so that dropped entries keep the count.
            if (record.type == 1 && !record.hardlink) {
                const auto size = static_cast<uint64_t>(std::max<int64_t>(record.size, 0));
                // An empty table, used when checksums() gives none, has no row to offer, so the
                // first plain file fails here. Otherwise row and record must agree on the size,
                // since a shift by one would check later entries against a neighbour's checksum.
                if (checksumIndex >= checksums->size() || (*checksums)[checksumIndex].size != size)
                    throw archiveDamagedFailure("The RAR headers do not match its entries.");
                expected = (*checksums)[checksumIndex++];
            }
        }

        auto validated = validateEntry(record, formatCode, keepsMacOSX);
        if (!validated) continue;
        ArchiveItem item = std::move(*validated);
        const auto declared = declaredSize(record);
        // A ZIP entry's 32-bit size field may hold only the low bits of a
        // longer entry's length; its CRC still checks the data. Only an
        // entry whose data takes room enough to expand past 4 GiB can.
        bool wraps = family == ArchiveFormatFamily::zip && declared && *declared <= 0xFFFF'FFFF;
        // A 5 GiB entry can declare 1 GiB, the low 32 bits of its length. wraps stays set when the
        // table gives a length above 0xFFFF'FFFF, and also when it has no row for the name, since
        // nothing then rules out a longer entry. While it is set, the declared size is not passed
        // to the sink as exact.
        if (wraps) {
            if (!zipLongest)
                zipLongest = ArchiveSniffer::zipLongestLengths(source, limits)
                                 .value_or(std::unordered_map<std::string, uint64_t>{});
            const auto longest = record.pathname ? zipLongest->find(record.pathname) : zipLongest->end();
            wraps = longest == zipLongest->end() || longest->second > 0xFFFF'FFFF;
        }

        if (isMacOSXPath(item.path)) {
            if (item.kind != ArchiveItem::Kind::file) continue;
            const auto target = appleDoubleTarget(item.path);
            if (!target) continue;
            EntryStream stream(reader, declared, expected, wraps);
            budget.addEntry();
            sink.addAppleDouble(*target, [&](std::span<uint8_t> area) { return stream.readBuffered(area, budget); });
            stream.verify(expected, item.path);
            continue;
        }

        if (keepsMacOSX && record.apple_double && record.apple_double_size >= 1) {
            const auto* bytes = static_cast<const uint8_t*>(record.apple_double);
            const std::vector<uint8_t> metadata(bytes, bytes + record.apple_double_size);
            budget.addMetadataBytes(static_cast<int64_t>(metadata.size()));
            // With 100,000 bytes of metadata and an area of 65,536, the calls return 65,536, then
            // 34,464, then 0, which ends the data.
            size_t handed = 0;
            sink.addAppleDouble(item.path, [&](std::span<uint8_t> area) {
                const size_t count = std::min(metadata.size() - handed, area.size());
                std::memcpy(area.data(), metadata.data() + handed, count);
                handed += count;
                return count;
            });
        }

        switch (item.kind) {
        case ArchiveItem::Kind::directory:
            if (!checkPathConflicts(item.path, true, ledger)) continue;
            budget.addEntry();
            sink.add(item, {});
            continue;

        case ArchiveItem::Kind::hardLink: {
            const std::string& target = *item.link;
            // Paths are marked linkable as files and hard links go by, so a link that comes before
            // its target fails.
            if (!ledger.isLinkable(target)) throw missingHardLinkTargetFailure(item.path);
            checkPathConflicts(item.path, false, ledger);
            ledger.markLinkable(item.path);
            budget.addEntry();
            // The target still waits for its data, so this name waits with it. It is already
            // counted and marked, and is not counted again when the set is added.
            if (const auto held = heldSetOfFirstName.find(target); held != heldSetOfFirstName.end()) {
                held->second->links.push_back(std::move(item));
                continue;
            }
            // Links to links are followed to the file itself. With b linked to a, a link c to b
            // resolves through linkTargets[b] to a, and a is what gets stored for c, so later
            // chains stay short.
            std::string resolved = target;
            for (int hop = 0; hop < kMaximumLinkHops; ++hop) {
                const auto next = linkTargets.find(resolved);
                if (next == linkTargets.end()) break;
                resolved = next->second;
            }
            // A sink without hard links needs a full copy of the data, which the reader has
            // already passed; the resolved path tells copyWithSpool which entry to copy.
            if (sink.storesHardLinks())
                sink.add(item, {});
            else
                deferredLinks.push_back({item, resolved});
            linkTargets[item.path] = std::move(resolved);
            continue;
        }

        case ArchiveItem::Kind::file:
        case ArchiveItem::Kind::symlink: break;
        }

        EntryStream stream(reader, declared, expected, wraps);
        const EntryReader readEntry = [&](std::span<uint8_t> area) { return stream.readBuffered(area, budget); };
        if (item.kind == ArchiveItem::Kind::file && isAppleDoubleName(item.path) &&
            startsWithAppleDoubleMagic(stream.prefetch(budget))) {
            if (!keepsMacOSX) continue;
            const auto target = appleDoubleTarget(item.path);
            if (!target) continue;
            budget.addEntry();
            sink.addAppleDouble(*target, readEntry);
            stream.verify(expected, item.path);
            continue;
        }

        checkPathConflicts(item.path, false, ledger);
        budget.addEntry();
        if (item.kind == ArchiveItem::Kind::symlink) {
            sink.add(item, {});
            continue;
        }

        // Only plain files get here, symbolic links having left above. The mark comes before the
        // set test below, because the next names of a cpio set link to this one while it is still
        // held.
        ledger.markLinkable(item.path);
        if (startsHardLinkSet(record, family)) {
            // Copied before item is moved away, since it is the map's key. heldSets is a list so
            // that the iterators kept in the map stay valid while other sets come and go.
            const std::string first = item.path;
            heldSetOfFirstName.emplace(first, heldSets.insert(heldSets.end(), HeldLinkSet{std::move(item), {}}));
            continue;
        }
        // Take a set a, b, c with 500 bytes stored at c. a was held and b joined it above; now c
        // arrives, a is added with the 500 bytes, and b and c follow as links to a.
        if (family == ArchiveFormatFamily::cpio && declared && !heldSetOfFirstName.empty()) {
            // The set's last name, with its data: the first name takes the
            // data, every other name becomes a link to it.
            const auto target = hardLinkTarget(record, formatCode);
            const auto held = target ? heldSetOfFirstName.find(*target) : heldSetOfFirstName.end();
            if (held != heldSetOfFirstName.end()) {
                HeldLinkSet set = std::move(*held->second);
                heldSets.erase(held->second);
                heldSetOfFirstName.erase(held);
                set.first.size = *declared;
                sink.add(set.first, readEntry);
                stream.verifyConsumed(budget);
                stream.verify(expected, item.path);
                // In the source the data lies with this entry: the second
                // pass copies it from here.
                const std::string dataPath = item.path;
                // The last name is not in set.links yet, and must not be: mapped to itself, it
                // would send the hop loop round until kMaximumLinkHops stops it.
                for (const auto& link : set.links) linkTargets[link.path] = dataPath;
                item.kind = ArchiveItem::Kind::hardLink;
                item.link = set.first.path;
                set.links.push_back(std::move(item));
                for (const auto& link : set.links) {
                    if (sink.storesHardLinks())
                        sink.add(link, {});
                    else
                        deferredLinks.push_back({link, dataPath});
                }
                continue;
            }
        }
        if (declared && !wraps) {
            item.size = *declared;
            sink.add(item, readEntry);
            stream.verifyConsumed(budget);
        } else if (sink.streamsDirectly()) {
            // The stream checks the length against the declared size at its end.
            item.size = -1;
            sink.add(item, readEntry);
        } else {
            const SpoolFile spool(workspace / ("entry-" + Uuid::random().text()));
            // nullopt turns off spoolEntry's own length check, because the size is missing here or
            // may hold only the low 32 bits. The measured length becomes the entry's size.
            item.size = spoolEntry(std::nullopt, spool.path(), stream, budget);
            addSpooled(sink, item, spool.path(), cancellation);
        }
        // Comes last because a checksum covers the whole entry, which the sink must have read by
        // now.
        stream.verify(expected, item.path);
    }

    if (!reader.finishGzip([&] { budget.checkCancelled(); }))
        throw archiveDamagedFailure("The gzip data failed its CRC32 or length check.");

    // Sets whose data never came: every name of the file is empty.
    for (auto& set : heldSets) {
        budget.checkCancelled();
        sink.add(set.first, noData);
        for (auto& link : set.links) {
            // These links become empty files here instead of being deferred, as a second pass
            // would have no data to copy for them.
            if (!sink.storesHardLinks()) {
                link.kind = ArchiveItem::Kind::file;
                link.link.reset();
            }
            sink.add(link, link.kind == ArchiveItem::Kind::file ? EntryReader(noData) : EntryReader());
        }
    }
    if (!deferredLinks.empty()) copyWithSpool(deferredLinks, sink, budget);
}

// Reads the source again from the start and spools each wanted file once, however many links need
// it; each link then gets its own copy as a plain file. Copies come out in the order of the
// targets in the archive, not of the links. Entries are not counted here, as the first pass
// counted the links.
void ArchiveTranscoder::copyWithSpool(const std::vector<DeferredLink>& deferredLinks, ArchiveSink& sink,
                                      ArchiveBudget& budget) const {
    std::unordered_set<std::string> targets;
    for (const auto& link : deferredLinks) targets.insert(link.target);

    ArchiveReader reader(source, false);
    for (;;) {
        cc_archive_entry record{};
        const int status = reader.nextStatus(record);
        if (status == 0) break;
        if (status < 0) throw reader.failure();
        budget.checkCancelled();
        const auto item = validateEntry(record, reader.formatCode(), false);
        if (!item || item->kind != ArchiveItem::Kind::file || !targets.contains(item->path)) continue;

        const SpoolFile spool(workspace / ("link-" + Uuid::random().text()));
        EntryStream stream(reader, declaredSize(record));
        const int64_t length = spoolEntry(declaredSize(record), spool.path(), stream, budget);
        for (const auto& link : deferredLinks) {
            if (link.target != item->path) continue;
            ArchiveItem copy = link.item;
            copy.kind = ArchiveItem::Kind::file;
            copy.size = length;
            copy.link.reset();
            // A link takes hardly any room in the archive, but its copy has the full length, so
            // each one counts toward the byte limit: three links to a 10 MB file add 30 MB here.
            budget.addMetadataBytes(length);
            addSpooled(sink, copy, spool.path(), cancellation);
        }
    }
}

int64_t ArchiveTranscoder::spoolEntry(std::optional<int64_t> declared, const std::filesystem::path& url,
                                      EntryStream& stream, ArchiveBudget& budget) {
    ArchiveOutputFile out(url);
    int64_t length = 0;
    // Bytes that a prefetch has already taken from the reader come first; without them the spool
    // would lack the start of the entry.
    const auto pending = stream.takePending();
    if (!pending.empty()) {
        out.append(pending);
        length += static_cast<int64_t>(pending.size());
    }
    std::vector<uint8_t> area(kAreaSize);
    for (;;) {
        const size_t n = stream.read(area, budget);
        if (n == 0) break;
        out.append(std::span<const uint8_t>(area.data(), n));
        length += static_cast<int64_t>(n);
    }
    out.close();
    // An entry longer than declared fails as well as a shorter one; without a declared size any
    // length passes.
    if (declared && *declared != length) throw archiveDamagedFailure("An entry is truncated.");
    return length;
}

}  // namespace tamarindle
