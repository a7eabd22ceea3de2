#include <sys/resource.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "engines/archive/PaxTarWriter.h"
#include "engines/archive/ZipArchiveWriter.h"
#include "tests/engines/archive/WriterTestSupport.h"

namespace tamarindle {
namespace {

using namespace test;

// Beyond 8 GiB (tar's octal size limit) and 4 GiB (ZIP's 32-bit sizes).
constexpr int64_t largeSize = 9000000000;

// A generated stream: a pseudo-random pattern whose length does not divide
// the writers' buffer sizes, repeated up to the size.
class GeneratedStream {
public:
    explicit GeneratedStream(int64_t size) : remaining_(size), pattern_(1000003) {
        uint32_t state = 2463534242u;
        for (auto& byte : pattern_) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<uint8_t>(state);
        }
    }

    EntryReader reader() {
        return [this](std::span<uint8_t> area) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(remaining_, int64_t(area.size())));
            for (size_t done = 0; done < n;) {
                const size_t piece = std::min(n - done, pattern_.size() - position_);
                std::memcpy(area.data() + done, pattern_.data() + position_, piece);
                done += piece;
                position_ = (position_ + piece) % pattern_.size();
            }
            remaining_ -= int64_t(n);
            return n;
        };
    }

private:
    int64_t remaining_;
    std::vector<uint8_t> pattern_;
    size_t position_ = 0;
};

long peakResidentKiB() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Reads the whole entry back with bsdtar, which checks a ZIP entry's CRC-32
// as it goes, and counts the bytes.
std::string extractedSize(const std::filesystem::path& archive, const std::string& entry) {
    int status = 0;
    std::string count = captureShell("bsdtar -xOf " + shellQuoted(archive) + " " + entry + " | wc -c", &status);
    EXPECT_EQ(status, 0);
    while (!count.empty() && (count.back() == '\n' || count.back() == ' ')) count.pop_back();
    return count;
}

ArchiveItem largeItem() {
    ArchiveItem item = fileItem("large.bin", std::string(), 0644, ArchiveTime{1700000000, 0});
    item.size = largeSize;
    return item;
}

TEST(LargeArchiveWriters, NineGigabyteZipEntry) {
    TempDir dir;
    const auto path = dir / "large.zip";
    const long before = peakResidentKiB();
    {
        // Stored, so the archive itself passes 4 GiB and the entry after the
        // large one needs a ZIP64 offset, the directory a ZIP64 end record.
        ZipArchiveWriter writer(path, 0);
        GeneratedStream stream(largeSize);
        writer.add(largeItem(), stream.reader());
        writer.add(fileItem("after.txt", "after"), readerOf("after"));
        writer.finish();
    }
    EXPECT_LT(peakResidentKiB() - before, 32 * 1024);

    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), largeSize + 30 + 9 + 20 + 21 + 30 + 9 + 21 + 5 +
                                                                          (46 + 9 + 20 + 21) + (46 + 9 + 12 + 21) +
                                                                          56 + 20 + 22);
    int status = 0;
    const std::string listing = captureShell("bsdtar -tvf " + shellQuoted(path), &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listing.find("9000000000"), std::string::npos) << listing;
    EXPECT_NE(listing.find("after.txt"), std::string::npos) << listing;
    EXPECT_EQ(extractedSize(path, "after.txt"), "5");
    EXPECT_EQ(extractedSize(path, "large.bin"), "9000000000");
    captureShell("unzip -tq " + shellQuoted(path), &status);
    EXPECT_EQ(status, 0);
}

TEST(LargeArchiveWriters, NineGigabyteTarEntry) {
    TempDir dir;
    const auto path = dir / "large.tar";
    const long before = peakResidentKiB();
    {
        PaxTarWriter writer(path, false);
        GeneratedStream stream(largeSize);
        writer.add(largeItem(), stream.reader());
        writer.finish();
    }
    EXPECT_LT(peakResidentKiB() - before, 32 * 1024);

    std::string head(1536, '\0');
    {
        std::ifstream in(path, std::ios::binary);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
    }
    // A PAX size record, and the base-256 size in the ustar header.
    EXPECT_EQ(head[156], 'x');
    EXPECT_NE(head.find(paxRecord("size", "9000000000")), std::string::npos);
    EXPECT_EQ(head[1024 + 156], '0');
    const Bytes size = tarNumericField(largeSize, 12);
    EXPECT_EQ(head.substr(1024 + 124, 12), std::string(size.begin(), size.end()));
    EXPECT_EQ(uint8_t(head[1024 + 124]), 0x80);

    int status = 0;
    const std::string listing = captureShell("bsdtar -tvf " + shellQuoted(path), &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listing.find("9000000000"), std::string::npos) << listing;
    EXPECT_EQ(extractedSize(path, "large.bin"), "9000000000");
}

}  // namespace
}  // namespace tamarindle
