/*
 * Turns HDR video into 8-bit standard-range RGB by writing two curve tables to disk and returning
 * the ffmpeg filters that read them. The decode curve takes a PQ or HLG signal to linear light,
 * the channel mixer changes the primaries there, and the encode curve compresses highlights and
 * applies the output gamma. Both curves must be built with the same peak, since one divides by it
 * and the other multiplies it back. The filters name the tables without a folder, so ffmpeg has to
 * run in that folder or the caller has to add the path.
 */
#include "engines/media/HDRToneMap.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/NumberFormat.h"
#include "core/WholeFile.h"

namespace tamarindle {

namespace {

constexpr double referenceWhite = 203;
constexpr double pqPeak = 10000;
constexpr double hlgPeak = 1000;
constexpr double shoulderStart = 0.8;
constexpr int tableSize = 65536;
// Each entry is "v v v\n" with v written as 0.1234567: 29 characters and a
// line feed.
constexpr std::size_t entryLength = 30;

// Keeps each table value to one digit before the point, which entryLength counts on.
double clampUnit(double value) {
    if (!(value >= 0)) return 0;  // also NaN
    return std::min(value, 1.0);
}

// HLG inverse OETF with the 1.2 system gamma, in nits.
double hlgNits(double x) {
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.559910729529562;
    if (x >= 1) x = 1;
    // The two branches meet at x = 0.5, where e is about 0.0833 and the result about 50.7 nits; x
    // = 1 gives about 1000.
    const double e = x <= 0.5 ? x * x / 3 : (std::exp((x - c) / a) + b) / 12;
    return std::pow(e, 1.2) * 1000;
}

// SMPTE ST 2084 EOTF, in nits.
double pqNits(double x) {
    const double p = std::pow(std::min(x, 1.0), 0.012683313515655966);
    // Near black p falls below the constant, and a negative base with a fractional exponent would
    // give NaN, so the difference stops at 0. At x = 1 both n and d are 0.1640625, which gives the
    // full 10000 nits.
    const double n = std::max(p - 0.8359375, 0.0);
    const double d = 18.8515625 - 18.6875 * p;
    return std::pow(n / d, 6.277394636015326) * 10000;
}

double decodeValue(bool hlg, double x) {
    const double peak = hlg ? hlgPeak : pqPeak;
    const double nits = hlg ? hlgNits(x) : pqNits(x);
    // The reference white cancels out and leaves nits / peak: 203 nits becomes 0.0203 for PQ and
    // 0.203 for HLG.
    return clampUnit((nits / referenceWhite) / (peak / referenceWhite));
}

double encodeValue(double peak, bool bt709, double x) {
    const double s = 1 - shoulderStart;
    double y = x * (peak / referenceWhite);
    // The shoulder leaves 0.8 with slope 1, so the curve has no kink there, and it levels off at
    // 1. A PQ input of 0.0203 gives y = 1.0, which bends to about 0.926 and encodes to about 0.963
    // with the BT.709 curve.
    if (y > shoulderStart) y = (1 - std::exp((y - shoulderStart) / -s)) * s + shoulderStart;
    double v;
    if (bt709)
        v = y < 0.018 ? 4.5 * y : 1.099 * std::pow(y, 0.45) - 0.099;
    else
        v = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 0.4166666666666667) - 0.055;
    return clampUnit(v);
}

template <typename Curve>
std::string cubeTable(Curve curve) {
    std::string text = "LUT_1D_SIZE " + formatInteger(tableSize) + "\n";
    text.reserve(text.size() + tableSize * entryLength);
    char value[32];
    for (int i = 0; i < tableSize; ++i) {
        // Dividing by tableSize - 1 makes the last entry stand for exactly 1.0.
        const double v = curve(double(i) / (tableSize - 1));
        // to_chars ignores the locale, so the decimal separator is a point in every region; it
        // writes no terminating zero, hence the explicit length below.
        auto end = std::to_chars(value, value + sizeof value, v, std::chars_format::fixed, 7).ptr;
        const std::string_view written(value, std::size_t(end - value));
        // The table has a red, a green and a blue column, and all three carry the same curve.
        text.append(written).append(" ").append(written).append(" ").append(written).append("\n");
    }
    return text;
}

[[noreturn]] void throwWriteError(const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error("Unable to write a lookup table", path,
                                            std::error_code(error, std::generic_category()));
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // O_TRUNC lets a table from an earlier run be replaced; a nonzero result is the error code to
    // throw.
    if (const int error = writeWholeFileReportingError(path, text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))
        throwWriteError(path, error);
}

}  // namespace

std::string mixerRow(std::string_view row, const std::array<double, 3>& coefficients) {
    std::string text;
    const char* columns[] = {"r=", "g=", "b="};
    for (int i = 0; i < 3; ++i) {
        if (i) text += ':';
        text.append(row).append(columns[i]).append(formatFixed(coefficients[i], 6));
    }
    return text;
}

std::array<std::string, 3> toneMapMixerCoefficients(const std::array<std::string_view, 3>& rowNames,
                                                    const MixerMatrix& rows) {
    return {mixerRow(rowNames[0], rows[0]), mixerRow(rowNames[1], rows[1]), mixerRow(rowNames[2], rows[2])};
}

std::vector<std::string> makeHDRToneMapFilter(std::string_view transfer, std::string_view range,
                                              const std::filesystem::path& folder, bool bt709) {
    const bool hlg = transfer == "arib-std-b67";
    const double peak = hlg ? hlgPeak : pqPeak;
    writeFile(folder / hdrDecodeTableName, cubeTable([hlg](double x) { return decodeValue(hlg, x); }));
    writeFile(folder / hdrEncodeTableName, cubeTable([peak, bt709](double x) { return encodeValue(peak, bt709, x); }));

    // Each matrix row adds up to about 1, so neutral greys stay neutral. The mixer has to sit
    // between the two tables, where the values are linear light.
    const auto mixer = toneMapMixerCoefficients({"r", "g", "b"}, bt2020ToBT709Matrix);
    // Float planes hold the linear values between the tables. At 8 bits, 203 nits in PQ (0.0203)
    // would land near step 5 of 255 and the shadows would be lost.
    return {
        "scale=in_color_matrix=bt2020:in_range=" + std::string(range),
        "format=gbrpf32le",
        "lut1d=file=" + std::string(hdrDecodeTableName),
        "colorchannelmixer=" + mixer[0] + ":" + mixer[1] + ":" + mixer[2],
        "lut1d=file=" + std::string(hdrEncodeTableName),
        "format=rgb24",
    };
}

}  // namespace tamarindle
