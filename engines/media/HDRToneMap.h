#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// HDR (PQ or HLG, BT.2020) to 8-bit standard range with plain ffmpeg filters:
// two one-dimensional lookup tables, computed here and written as ".cube"
// files into the folder where ffmpeg runs, around a BT.2020-to-BT.709 channel
// mixer. The decode table maps the signal to linear light (1.0 = the
// transfer's peak); the encode table rescales to the 203-nit reference white,
// rolls off highlights above 0.8 with an exponential shoulder and applies the
// sRGB or BT.709 curve.
namespace tamarindle {

inline constexpr std::string_view hdrDecodeTableName = "tamarindle-hdr-decode.cube";
inline constexpr std::string_view hdrEncodeTableName = "tamarindle-srgb-encode.cube";

// Writes both tables into the folder (replacing earlier ones) and returns the
// six filters to insert into a video filter chain; the chain continues after
// the last one ("format=rgb24"). transfer "arib-std-b67" selects HLG, every
// other value PQ; range is "pc" for full-range sources, "tv" otherwise; bt709
// picks the BT.709 curve (video) instead of sRGB (GIF, PNG). Throws
// std::filesystem::filesystem_error when a table cannot be written.
std::vector<std::string> makeHDRToneMapFilter(std::string_view transfer, std::string_view range,
                                              const std::filesystem::path& folder, bool bt709);

using MixerMatrix = std::array<std::array<double, 3>, 3>;

// Linear BT.2020 primaries to BT.709, rows r, g, b.
inline constexpr MixerMatrix bt2020ToBT709Matrix = {{
    {1.660491, -0.587641, -0.07285},
    {-0.12455, 1.1329, -0.008349},
    {-0.018151, -0.100579, 1.11873},
}};

// One row of a colorchannelmixer option: "rr=1.660491:rg=-0.587641:rb=-0.072850".
std::string mixerRow(std::string_view row, const std::array<double, 3>& coefficients);
std::array<std::string, 3> toneMapMixerCoefficients(const std::array<std::string_view, 3>& rowNames,
                                                    const MixerMatrix& rows);

}  // namespace tamarindle
