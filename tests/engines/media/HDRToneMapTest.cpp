/*
 * Pins the ffmpeg filters and the two lookup tables that makeHDRToneMapFilter produces for HLG and
 * PQ video. One call returns the filter list and writes a decode and an encode table into the
 * given folder; the tests read those files back as text and check single values, the layout,
 * replacement and the error when writing fails. The filters name the tables without a folder, so
 * the last test runs ffmpeg from inside that folder and checks the pixels that come out.
 */
#include "engines/media/HDRToneMap.h"

#include <sys/stat.h>

#include <cstdint>
#include <sstream>

#include <gtest/gtest.h>

#include "core/NumberFormat.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

using test::TempDir;

// A final newline adds no empty element, so a table file gives its size line plus one element for
// each entry.
std::vector<std::string> lines(const std::filesystem::path& file) {
    std::vector<std::string> result;
    std::istringstream in(test::readFile(file));
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The value of entry i, as written (the line after the size line).
std::string entry(const std::vector<std::string>& table, int i) { return table.at(std::size_t(i) + 1).substr(0, 9); }

TEST(HDRToneMap, FiltersNameTheTablesAroundTheMixer) {
    TempDir dir;
    EXPECT_EQ(makeHDRToneMapFilter("arib-std-b67", "tv", dir.path(), false),
              (std::vector<std::string>{
                  "scale=in_color_matrix=bt2020:in_range=tv",
                  "format=gbrpf32le",
                  "lut1d=file=tamarindle-hdr-decode.cube",
                  "colorchannelmixer=rr=1.660491:rg=-0.587641:rb=-0.072850:gr=-0.124550:gg=1.132900:gb=-0.008349"
                  ":br=-0.018151:bg=-0.100579:bb=1.118730",
                  "lut1d=file=tamarindle-srgb-encode.cube",
                  "format=rgb24",
              }));
    EXPECT_EQ(makeHDRToneMapFilter("smpte2084", "pc", dir.path(), true).front(),
              "scale=in_color_matrix=bt2020:in_range=pc");
    // Six decimals are written even for whole numbers, and 2.0000004 rounds to 2.000000.
    EXPECT_EQ(mixerRow("g", {0.5, -1, 2.0000004}), "gr=0.500000:gg=-1.000000:gb=2.000000");
    EXPECT_EQ(toneMapMixerCoefficients({"x", "y", "z"}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}),
              (std::array<std::string, 3>{"xr=1.000000:xg=0.000000:xb=0.000000", "yr=0.000000:yg=1.000000:yb=0.000000",
                                          "zr=0.000000:zg=0.000000:zb=1.000000"}));
}

// Entry i holds the curve at i / 65535, so 32768 lies just above one half. The HLG decode value
// there is 0.5² / 3 = 0.0833 raised to the power 1.2, about 0.0507. Encode entry 1 shows the scale
// against a 203-nit white: 12.92 × (1000 / 203) / 65535 = 0.0009712 for HLG with the sRGB curve,
// ten times that for PQ with its 10000-nit peak, and 4.5 in place of 12.92 for BT.709.
TEST(HDRToneMap, TableValues) {
    struct Case {
        const char* transfer;
        bool bt709;
        bool decodeTable;
        int index;
        const char* value;
    };
    const Case cases[] = {
        {"arib-std-b67", false, true, 0, "0.0000000"},     {"arib-std-b67", false, true, 32768, "0.0506989"},
        {"arib-std-b67", false, true, 65535, "1.0000000"}, {"smpte2084", false, true, 0, "0.0000000"},
        {"smpte2084", false, true, 32768, "0.0092253"},    {"smpte2084", false, true, 65535, "1.0000000"},
        {"arib-std-b67", false, false, 1, "0.0009712"},    {"arib-std-b67", false, false, 32768, "0.9999785"},
        {"smpte2084", false, false, 1, "0.0097117"},       {"smpte2084", false, false, 32768, "1.0000000"},
        {"arib-std-b67", true, false, 1, "0.0003383"},     {"arib-std-b67", false, false, 0, "0.0000000"},
        // Any transfer but HLG is PQ.
        {"", false, true, 32768, "0.0092253"},             {"bt709", false, false, 1, "0.0097117"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.transfer) + (c.bt709 ? " bt709 " : " srgb ") + std::to_string(c.index));
        makeHDRToneMapFilter(c.transfer, "tv", dir.path(), c.bt709);
        const auto table = lines(dir / std::string(c.decodeTable ? hdrDecodeTableName : hdrEncodeTableName));
        EXPECT_EQ(entry(table, c.index), c.value);
    }
}

TEST(HDRToneMap, TablesAreWholeCubeFiles) {
    TempDir dir;
    for (const char* transfer : {"arib-std-b67", "smpte2084"}) {
        for (bool bt709 : {false, true}) {
            SCOPED_TRACE(std::string(transfer) + (bt709 ? " bt709" : " srgb"));
            makeHDRToneMapFilter(transfer, "tv", dir.path(), bt709);
            for (std::string_view name : {hdrDecodeTableName, hdrEncodeTableName}) {
                const std::string text = test::readFile(dir / std::string(name));
                const std::string header = "LUT_1D_SIZE 65536\n";
                // Each row is three 9-character numbers, two spaces and a newline: 30 bytes ×
                // 65536 = 1966080.
                ASSERT_EQ(text.size(), header.size() + 1966080) << name;
                ASSERT_EQ(text.substr(0, header.size()), header);
                const auto table = lines(dir / std::string(name));
                ASSERT_EQ(table.size(), 65537u);
                double previous = 0;
                for (int i = 0; i < 65536; ++i) {
                    const std::string& line = table[std::size_t(i) + 1];
                    const std::string value = line.substr(0, 9);
                    ASSERT_EQ(line, value + " " + value + " " + value) << i;
                    // Text that is not a number becomes -1 and so fails the next check.
                    const double v = parseDouble(value).value_or(-1);
                    ASSERT_GE(v, 0) << i;
                    ASSERT_LE(v, 1) << i;
                    // Both curves rise monotonically; a dip would band.
                    ASSERT_GE(v, previous) << i;
                    previous = v;
                }
            }
        }
    }
}

TEST(HDRToneMap, CallingAgainReplacesBothTables) {
    TempDir dir;
    dir.write(std::string(hdrDecodeTableName), std::string(5000000, 'x'));
    makeHDRToneMapFilter("smpte2084", "tv", dir.path(), false);
    const std::string pqDecode = test::readFile(dir / std::string(hdrDecodeTableName));
    const std::string pqEncode = test::readFile(dir / std::string(hdrEncodeTableName));
    makeHDRToneMapFilter("arib-std-b67", "tv", dir.path(), true);
    EXPECT_NE(test::readFile(dir / std::string(hdrDecodeTableName)), pqDecode);
    EXPECT_NE(test::readFile(dir / std::string(hdrEncodeTableName)), pqEncode);
    // Going back to PQ must give the same bytes as before: nothing of the HLG call may linger in
    // either file.
    makeHDRToneMapFilter("smpte2084", "tv", dir.path(), false);
    EXPECT_EQ(test::readFile(dir / std::string(hdrDecodeTableName)), pqDecode);
    EXPECT_EQ(test::readFile(dir / std::string(hdrEncodeTableName)), pqEncode);
}

TEST(HDRToneMap, AFolderThatCannotBeWrittenThrowsTheFileSystemError) {
    TempDir dir;
    try {
        makeHDRToneMapFilter("smpte2084", "tv", dir / "gone", false);
        FAIL() << "no error";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path1(), dir / "gone" / std::string(hdrDecodeTableName));
    }
    // The decode table is written first: when it fails there is no encode table.
    std::filesystem::create_directory(dir / std::string(hdrDecodeTableName));
    // A folder that already has the table's name can't be opened as a file for writing, whatever
    // permissions the user has.
    EXPECT_THROW(makeHDRToneMapFilter("smpte2084", "tv", dir.path(), false), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(dir / std::string(hdrEncodeTableName)));
}

// 16 × 16 frames of one 10-bit limited-range BT.2020 grey through the filters
// with Debian's ffmpeg; returns the first RGB pixel.
std::vector<int> toneMapGrey(const char* transfer, std::uint16_t luma, bool bt709) {
    TempDir dir;
    const int size = 16 * 16;
    std::string frame;
    // yuv420p10le stores 256 luma samples, then 64 for each of the two chroma planes, with the low
    // byte first. 512 is the neutral chroma value at 10 bits, so the picture is pure grey.
    for (int i = 0; i < size + size / 2; ++i) {
        const std::uint16_t sample = i < size ? luma : 512;
        frame.push_back(char(sample & 0xff));
        frame.push_back(char(sample >> 8));
    }
    dir.write("grey.yuv", frame);
    std::string chain;
    for (const std::string& filter : makeHDRToneMapFilter(transfer, "tv", dir.path(), bt709))
        chain += (chain.empty() ? "" : ",") + filter;
    const std::string command = "cd '" + dir.path().string() +
                                "' && ffmpeg -hide_banner -nostdin -loglevel error -f rawvideo -pix_fmt yuv420p10le "
                                "-s 16x16 -i grey.yuv -vf '" + chain + "' -f rawvideo -pix_fmt rgb24 -y out.rgb";
    EXPECT_EQ(test::runShell(command), 0) << command;
    const std::string pixels = test::readFile(dir / "out.rgb");
    // The size is checked before the pixels are indexed. An empty result makes the callers' loops
    // check nothing, so the failure has to be recorded here.
    if (pixels.size() != std::size_t(size) * 3) {
        ADD_FAILURE() << "unexpected output size " << pixels.size();
        return {};
    }
    // Without the unsigned cast a value such as 247 would come out as -9 where char is signed.
    return {static_cast<unsigned char>(pixels[0]), static_cast<unsigned char>(pixels[1]),
            static_cast<unsigned char>(pixels[2])};
}

// The sRGB curve takes 0.927 to 1.055 × 0.927^(1 / 2.4) - 0.055 = 0.967, which is 247 of 255. For
// PQ, 508 / 876 = 0.58 of the signal range lands at nearly the same light, hence the same target.
TEST(HDRToneMap, FFmpegMapsGreyAsTheTablesSay) {
    ASSERT_TRUE(test::haveProgram("ffmpeg"));
    // 75 % HLG: 721 = 64 + 0.75 × 876. Just above reference white, so the
    // shoulder brings it to about 0.927 before the sRGB curve.
    for (int value : toneMapGrey("arib-std-b67", 721, false)) EXPECT_NEAR(value, 247, 1);
    // Black stays black.
    for (int value : toneMapGrey("arib-std-b67", 64, false)) EXPECT_LE(value, 1);
    // PQ 58 % is about 203 nits, reference white.
    for (int value : toneMapGrey("smpte2084", 64 + 508, false)) EXPECT_NEAR(value, 247, 2);
}

}  // namespace
}  // namespace tamarindle
