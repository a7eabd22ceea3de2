#include "engines/archive/ArchiveOutputFile.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>

#include <string>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"
#include "engines/archive/Deflater.h"
#include "engines/archive/GzipEncoder.h"
#include "engines/archive/UnixMode.h"
#include "tests/engines/archive/WriterTestSupport.h"

namespace tamarindle {
namespace {

using test::readFile;
using test::TempDir;

std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(ArchiveOutputFile, RefusesAnExistingFileAndASymbolicLink) {
    TempDir dir;
    const auto existing = dir.write("existing", "keep me");
    EXPECT_THROW(ArchiveOutputFile{existing}, ConversionFailure);
    EXPECT_EQ(readFile(existing), "keep me");

    const auto target = dir.write("target", "untouched");
    const auto link = dir / "link";
    std::filesystem::create_symlink(target, link);
    EXPECT_THROW(ArchiveOutputFile{link}, ConversionFailure);
    EXPECT_EQ(readFile(target), "untouched");
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    // A dangling link is not followed either.
    const auto dangling = dir / "dangling";
    std::filesystem::create_symlink(dir / "nowhere", dangling);
    EXPECT_THROW(ArchiveOutputFile{dangling}, ConversionFailure);
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST(ArchiveOutputFile, OffsetMatchesTheFileThroughAppendsAndOverwrites) {
    TempDir dir;
    const auto path = dir / "out";
    std::string expected;
    {
        ArchiveOutputFile file(path);
        // 0644, less whatever the umask takes away.
        EXPECT_EQ(test::factsOf(path).mode & 0777 & ~0644u, 0u);
        file.append(bytesOf("head"));
        expected += "head";
        // Past the 1 MiB buffer, so part of it reaches the disk by itself.
        const std::string big(ArchiveOutputFile::bufferCapacity + 100, 'b');
        file.append(bytesOf(big));
        expected += big;
        EXPECT_GE(std::filesystem::file_size(path), ArchiveOutputFile::bufferCapacity);
        file.append(bytesOf("tail"));
        expected += "tail";
        file.flush();
        file.overwrite(bytesOf("HEAD"), 0);
        file.overwrite(bytesOf("TA"), file.offset() - 4);
        expected.replace(0, 4, "HEAD");
        expected.replace(expected.size() - 4, 2, "TA");
        EXPECT_EQ(file.offset(), static_cast<int64_t>(expected.size()));
        file.close();
        EXPECT_EQ(file.offset(), static_cast<int64_t>(expected.size()));
    }
    EXPECT_EQ(readFile(path), expected);
}

// A write the system refuses (here: past the file size limit, in a child) is
// the file's POSIX failure; what reached the disk before it stays there.
TEST(ArchiveOutputFile, ARefusedWriteIsAPosixFailure) {
    TempDir dir;
    const auto path = dir / "limited";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            ArchiveOutputFile file(path);
            file.append(bytesOf(std::string(ArchiveOutputFile::bufferCapacity, 'x')));
            _exit(1);
        } catch (const ConversionFailure& failure) {
            _exit(failure == posixFailure(EFBIG, path.string()) ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 4096u);
}

TEST(ArchiveOutputFile, UnixMode) {
    struct Case {
        ArchiveItem::Kind kind;
        int64_t permissions;
        uint32_t mode;
    };
    using Kind = ArchiveItem::Kind;
    const Case cases[] = {
        {Kind::directory, 0755, 0040755},  {Kind::directory, 040755, 0040755}, {Kind::symlink, 0, 0120777},
        {Kind::symlink, 0755, 0120755},    {Kind::file, 0644, 0100644},        {Kind::file, 04755, 0104755},
        {Kind::hardLink, 0600, 0100600},   {Kind::file, 0, 0100000},
    };
    for (const Case& c : cases) {
        ArchiveItem item;
        item.kind = c.kind;
        item.permissions = c.permissions;
        EXPECT_EQ(unixMode(item), c.mode) << std::oct << c.permissions;
    }
}

std::string inflateRaw(const std::string& compressed) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    std::string out(1 << 22, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

std::string deflateToFile(const TempDir& dir, const std::string& name, int level, const std::string& input) {
    const auto path = dir / name;
    ArchiveOutputFile file(path);
    Deflater deflater(level);
    uint64_t produced = 0;
    // Two calls without finish, then the finish, as a writer streams chunks.
    produced += deflater.deflate(bytesOf(input.substr(0, input.size() / 2)), false, file);
    produced += deflater.deflate(bytesOf(input.substr(input.size() / 2)), false, file);
    produced += deflater.deflate({}, true, file);
    EXPECT_EQ(static_cast<int64_t>(produced), file.offset());
    file.close();
    return readFile(path);
}

TEST(Deflater, LevelsAreClampedAndStreamsComplete) {
    TempDir dir;
    std::string input;
    for (long long i = 0; i < 300000; ++i) input += static_cast<char>('a' + (i * i) % 7);
    const std::string level9 = deflateToFile(dir, "9", 9, input);
    EXPECT_EQ(deflateToFile(dir, "12", 12, input), level9);
    const std::string level0 = deflateToFile(dir, "0", 0, input);
    EXPECT_EQ(deflateToFile(dir, "-1", -1, input), level0);
    EXPECT_GT(level0.size(), input.size());  // stored blocks
    EXPECT_LT(level9.size(), input.size() / 4);
    for (const std::string* stream : {&level9, &level0}) EXPECT_EQ(inflateRaw(*stream), input);
    EXPECT_EQ(inflateRaw(deflateToFile(dir, "empty", 6, "")), "");
}

std::string gzipHeaderOf(const TempDir& dir, const std::optional<std::string>& name, int64_t time, bool missing,
                         int level = 6) {
    static int counter = 0;
    const auto path = dir / ("member" + std::to_string(counter++) + ".gz");
    ArchiveOutputFile file(path);
    GzipEncoder encoder(file, level, name, time, missing);
    file.close();
    return readFile(path);
}

TEST(GzipEncoder, MemberHeader) {
    TempDir dir;
    EXPECT_EQ(test::hexOf(gzipHeaderOf(dir, std::nullopt, 0, true)), "1F 8B 08 00 00 00 00 00 00 03");
    EXPECT_EQ(test::hexOf(gzipHeaderOf(dir, std::string("a\0b", 3), 1700000000, false, 9)),
              "1F 8B 08 08 00 F1 53 65 02 03 61 62 00");
    EXPECT_EQ(uint8_t(gzipHeaderOf(dir, std::nullopt, 0, true, 1)[8]), 4);
    EXPECT_EQ(uint8_t(gzipHeaderOf(dir, std::nullopt, 0, true, -3)[8]), 4);
    EXPECT_EQ(uint8_t(gzipHeaderOf(dir, std::nullopt, 0, true, 12)[8]), 2);

    struct Case {
        int64_t time;
        bool missing;
        uint32_t mtime;
    };
    const Case cases[] = {{1, false, 1},          {0, false, 0},          {-5, false, 0},
                          {4294967295, false, 4294967295u}, {4294967296, false, 0}, {1700000000, true, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(test::readLE32(gzipHeaderOf(dir, std::nullopt, c.time, c.missing), 4), c.mtime) << c.time;
    }
}

TEST(GzipEncoder, WholeMemberPassesGzip) {
    TempDir dir;
    const auto path = dir / "member.gz";
    std::string data;
    for (int i = 0; i < 100000; ++i) data += std::to_string(i);
    {
        ArchiveOutputFile file(path);
        GzipEncoder encoder(file, 6, std::string("numbers.txt"), 1700000000, false);
        encoder.write(bytesOf(data.substr(0, 1000)));
        encoder.write(bytesOf(data.substr(1000)));
        EXPECT_EQ(encoder.size(), data.size());
        encoder.finish();
        file.close();
    }
    int status = 0;
    EXPECT_EQ(test::captureShell("gzip -dc " + test::shellQuoted(path), &status), data);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tamarindle
