/*
 * Turns plain pixel rows into PNG-filtered rows and back, working from the top row down. Both
 * directions ask predictor for a guess at each byte from its neighbours to the left, above and
 * above left; filtering stores the difference modulo 256 and unfiltering adds it back. The two
 * agree because both predict from unfiltered bytes: filtering reads the source pixels, unfiltering
 * reads the output it has already rebuilt.
 */
#include "platform/image/PngRowFilter.h"

#include <cstdlib>
#include <limits>

namespace tamarindle::image {

namespace {

// Returns whichever of a, b and c lies nearest to a + b - c, with ties going to a, then b. With a
// = 50, b = 60 and c = 52, p is 58, the distances are 8, 2 and 6, and b is returned.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// The prediction of byte i of a row under a filter type, from the row's
// bytes before it (already reconstructed) and the row above (null on the
// first row).
int predictor(int type, const std::uint8_t* row, const std::uint8_t* up, std::size_t i, int bpp) {
    const int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
    const int b = up ? up[i] : 0;
    const int c = up && i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
    switch (type) {
        case 1: return a;
        case 2: return b;
        // The sum is taken in int, so it does not wrap at 256: 200 and 100 give 150.
        case 3: return (a + b) / 2;
        case 4: return paeth(a, b, c);
        default: return 0;
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> unfilterPngRows(std::span<const std::uint8_t> raw, std::uint32_t width,
                                                         std::uint32_t height, int bpp) {
    const std::size_t rowBytes = std::size_t{width} * bpp;
    std::vector<std::uint8_t> out(rowBytes * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = raw.data() + (rowBytes + 1) * y;
        const int type = in[0];
        ++in;
        if (type > 4) return std::nullopt;
        std::uint8_t* row = out.data() + rowBytes * y;
        const std::uint8_t* up = y > 0 ? row - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(in[i] + predictor(type, row, up, i, bpp));
    }
    return out;
}

std::vector<std::uint8_t> filterPngRows(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                        std::uint32_t height, int bpp, bool adaptive) {
    const std::size_t rowBytes = std::size_t{width} * bpp;
    std::vector<std::uint8_t> out;
    out.reserve((rowBytes + 1) * height);
    std::vector<std::uint8_t> candidate(rowBytes);
    std::vector<std::uint8_t> best(rowBytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + rowBytes * y;
        const std::uint8_t* up = y > 0 ? row - rowBytes : nullptr;
        std::uint64_t bestCost = std::numeric_limits<std::uint64_t>::max();
        int bestType = 0;
        for (int type = 0; type <= (adaptive ? 4 : 0); ++type) {
            std::uint64_t cost = 0;
            for (std::size_t i = 0; i < rowBytes; ++i) {
                const auto v = static_cast<std::uint8_t>(row[i] - predictor(type, row, up, i, bpp));
                candidate[i] = v;
                // The byte counts as signed, so 255 costs 1 and 128 costs 128.
                cost += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(v))));
            }
            // The strict comparison leaves a tie with the lower type. Type 0 beats the initial
            // maximum, so best is filled afresh for each row; after the swap, candidate holds
            // stale bytes that the next type overwrites in full.
            if (cost < bestCost) {
                bestCost = cost;
                bestType = type;
                best.swap(candidate);
            }
        }
        out.push_back(static_cast<std::uint8_t>(bestType));
        out.insert(out.end(), best.begin(), best.end());
    }
    return out;
}

}  // namespace tamarindle::image
