/*
 * Runs the transcoder into its default ceilings on entry count and unpacked bytes, using archives
 * generated on the spot. The sink reads each entry to its end and discards the data, so a pass can
 * fail only through the transcoder.
 */
#include <gtest/gtest.h>

#include "engines/archive/ArchiveFailures.h"
#include "engines/archive/ArchiveTranscoder.h"
#include "tests/engines/archive/ArchiveBuilder.h"
#include "tests/engines/archive/ArchiveTestSupport.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::failureOf;

// Takes everything and keeps nothing, so that only the limits stop a pass.
class DiscardingSink : public ArchiveSink {
public:
    bool storesHardLinks() const override { return true; }
    bool streamsDirectly() const override { return true; }
    bool keepsMacOSXFolder() const override { return false; }
    void add(const ArchiveItem&, const EntryReader& reader) override {
        // Counted before any data is read, so the total is the number of entries handed over.
        ++entries;
        if (!reader) return;
        std::vector<uint8_t> area(65'536);
        while (reader(area) > 0) {
        }
    }
    void addAppleDouble(const std::string&, const EntryReader&) override {}
    void finish() override {}

    int64_t entries = 0;
};

// Default-constructed limits put the default ceilings under test, which is why the inputs must be
// this large.
ArchiveTranscoder transcoderOf(const std::filesystem::path& source, const test::TempDir& dir) {
    return ArchiveTranscoder{source, dir.path(), nullptr, {}, ArchiveLimits{}};
}

TEST(LargeArchiveLimits, TheEntryCeilingStopsTheEntryAfterIt) {
    test::TempDir dir;
    {
        test::ArchiveBuilder builder(dir / "flood.tar", "ustar");
        for (int i = 0; i < 500'001; ++i) builder.file("f" + std::to_string(i), "");
    }
    DiscardingSink sink;
    EXPECT_EQ(failureOf([&] { transcoderOf(dir / "flood.tar", dir).transcodeArchive(sink); }),
              archiveLimitsFailure());
    // The entry numbered 500,001 is refused before it reaches the sink.
    EXPECT_EQ(sink.entries, 500'000);
}

TEST(LargeArchiveLimits, TheByteCeilingStopsABomb) {
    test::TempDir dir;
    // The zeros are piped into gzip, so only the compressed file takes up disk space.
    ASSERT_EQ(test::runShell("head -c 20000100000 /dev/zero | gzip -1 > " + test::quoted(dir / "bomb.gz")), 0);
    DiscardingSink sink;
    EXPECT_EQ(failureOf([&] { transcoderOf(dir / "bomb.gz", dir).transcodeSingleFile(sink, "bomb", std::nullopt); }),
              archiveLimitsFailure());
}

}  // namespace
}  // namespace tamarindle
