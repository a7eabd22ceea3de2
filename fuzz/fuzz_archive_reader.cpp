// libFuzzer target: inspects arbitrary bytes under one of several names, then
// reads everything they hold through the archive reader into memory: a
// single compressed file through the transcoder, an archive entry by entry
// through checked entry streams with the RAR checksums verified. Only
// ConversionFailure may leave the engine.
//
// An input is one byte of choices, then the file: the byte's low seven bits
// pick the file's name from kNames (modulo their number), its high bit a sink
// that streams. scripts/fuzz puts that byte before every seed archive.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ConversionFailure.h"
#include "engines/archive/ArchiveTranscoder.h"
#include "engines/archive/EntryName.h"
#include "engines/archive/EntryStream.h"

namespace {

using namespace tamarindle;

// In this order in scripts/fuzz, which names its seeds by their index.
constexpr const char* kNames[] = {"input.zip",     "input.tar.gz", "input.gz",  "input.xz",   "input.bz2",
                                  "input.rar",     "input.7z",     "input.tgz", "input.tar",  "input.tar.xz",
                                  "input.tar.bz2", "input.cpio"};

// Small ceilings keep bombs from turning into timeouts.
ArchiveLimits fuzzLimits() {
    ArchiveLimits limits;
    limits.maximumBytes = 64 << 20;
    limits.maximumEntries = 10'000;
    return limits;
}

class DiscardingSink : public ArchiveSink {
public:
    explicit DiscardingSink(bool streams) : streams_(streams) {}
    bool storesHardLinks() const override { return true; }
    bool streamsDirectly() const override { return streams_; }
    bool keepsMacOSXFolder() const override { return false; }
    void add(const ArchiveItem&, const EntryReader& reader) override {
        if (!reader) return;
        std::vector<uint8_t> area(65'536);
        while (reader(area) > 0) {
        }
    }
    void addAppleDouble(const std::string&, const EntryReader&) override {}
    void finish() override {}

private:
    bool streams_;
};

const std::filesystem::path& workFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamarindle-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

std::filesystem::path writeInput(const uint8_t* data, size_t size, const char* name) {
    for (const auto& entry : std::filesystem::directory_iterator(workFolder())) std::filesystem::remove_all(entry);
    const auto path = workFolder() / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    std::filesystem::create_directory(workFolder() / "workspace");
    return path;
}

void readArchive(const ArchiveTranscoder& transcoder) {
    ArchiveReader reader(transcoder.source, false);
    ArchiveBudget budget(transcoder.limits, nullptr, ProgressScope(), fileSizeOrZero(transcoder.source));
    const auto table = ArchiveSniffer::checksums(transcoder.source);
    size_t row = 0;
    std::vector<uint8_t> area(65'536);
    while (const auto entry = reader.next()) {
        budget.addEntry();
        const std::string name =
            decodeEntryName(entry->pathname ? entry->pathname : "", entry->pathname_raw, reader.isZip());
        (void)normalizeNFC(name);
        if (entry->symlink) (void)decodeEntryName(entry->symlink, entry->symlink_raw, reader.isZip());
        std::optional<ArchiveSniffer::Checksum> expected;
        if (table && entry->type == 1 && !entry->hardlink && row < table->size()) expected = (*table)[row++];
        EntryStream stream(reader, entry->size_is_set ? std::optional(entry->size) : std::nullopt, expected);
        (void)stream.prefetch(budget);
        while (stream.readBuffered(area, budget) > 0) {
        }
        stream.verify(expected, name);
    }
    (void)reader.finishGzip();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto path = writeInput(data + 1, size - 1, kNames[(data[0] & 0x7f) % std::size(kNames)]);
    const ArchiveTranscoder transcoder{path, workFolder() / "workspace", nullptr, ProgressScope(), fuzzLimits()};
    try {
        const auto layout = transcoder.inspect();
        if (layout.kind == ArchiveTranscoder::Layout::Kind::singleFile) {
            DiscardingSink sink(data[0] & 0x80);
            transcoder.transcodeSingleFile(sink, layout.name, layout.modified);
        } else {
            readArchive(transcoder);
        }
    } catch (const ConversionFailure&) {
    }
    return 0;
}
