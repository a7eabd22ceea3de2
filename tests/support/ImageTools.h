#pragma once

// Helpers for tests that make images with ImageMagick and friends and compare
// our decodes with theirs.
#include "platform/image/Bitmap.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tamarindle::test {

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command quietly (its own redirections still apply) and fails
// the test when it does not succeed.
inline void mustRun(const std::string& command) {
    ASSERT_EQ(runShell("(" + command + ") >/dev/null 2>&1"), 0) << command;
}

// What a shell command prints on its standard output (its diagnostics go
// to the test's log); a command that does not succeed fails the test.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << command;
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
    return out;
}

// 8-bit samples of a bitmap, unpacked to the given layout ("RGBA", "RGB" or
// "I" for grey), alpha 255 when the bitmap has none.
inline std::vector<std::uint8_t> samples8(const image::Bitmap& b, const std::string& layout) {
    std::vector<std::uint8_t> out;
    const int n = b.components();
    const bool grey = b.colorModel() == image::ColorModel::grey;
    const bool alpha = b.alphaMode() == image::AlphaMode::straight || b.alphaMode() == image::AlphaMode::premultiplied;
    for (std::uint32_t y = 0; y < b.height(); ++y) {
        for (std::uint32_t x = 0; x < b.width(); ++x) {
            std::uint32_t v[4];
            for (int c = 0; c < n; ++c) {
                const std::size_t i = std::size_t{x} * n + c;
                if (b.sampleType() == image::SampleType::uint16)
                    v[c] = (reinterpret_cast<const std::uint16_t*>(b.row(y))[i] + 128u) / 257u;
                else
                    v[c] = b.row(y)[i];
            }
            const std::uint32_t r = v[0], g = grey ? v[0] : v[1], bl = grey ? v[0] : v[2];
            const std::uint32_t a = alpha ? v[grey ? 1 : 3] : 255;
            if (layout == "I") {
                out.push_back(static_cast<std::uint8_t>(r));
            } else {
                out.push_back(static_cast<std::uint8_t>(r));
                out.push_back(static_cast<std::uint8_t>(g));
                out.push_back(static_cast<std::uint8_t>(bl));
                if (layout == "RGBA") out.push_back(static_cast<std::uint8_t>(a));
            }
        }
    }
    return out;
}

// ImageMagick's own decode of a file (one frame, or all coalesced) as 8-bit
// samples in the layout ("RGBA", "RGB", "I").
inline std::vector<std::uint8_t> magickSamples(const TempDir& dir, const std::filesystem::path& file,
                                               const std::string& layout, const std::string& options = "") {
    const auto out = dir / "magick.raw";
    const std::string format = layout == "I" ? "gray" : layout == "RGB" ? "rgb" : "rgba";
    const std::string command = "convert " + quoted(file) + " " + options + " -depth 8 " + format + ":" + quoted(out);
    EXPECT_EQ(runShell(command + " >/dev/null 2>&1"), 0) << command;
    const std::string bytes = readFile(out);
    return {bytes.begin(), bytes.end()};
}

// The largest difference between two sample lists of the same length.
inline int maxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

}  // namespace tamarindle::test
