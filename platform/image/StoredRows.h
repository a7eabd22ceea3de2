#pragma once

#include "platform/image/Bitmap.h"
#include "platform/image/ColorConversion.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tamarindle::image {

// The pixel layout a file format stores: interleaved samples of one model,
// straight alpha last when there is alpha, no filler sample.
struct StoredLayout {
    ColorModel model = ColorModel::rgb;
    SampleType type = SampleType::uint8;
    bool alpha = false;

    int components() const { return (model == ColorModel::grey ? 1 : model == ColorModel::rgb ? 3 : 4) + (alpha ? 1 : 0); }
    std::size_t bytesPerSample() const { return type == SampleType::uint8 ? 1 : type == SampleType::uint16 ? 2 : 4; }
};

// Hands a writer the rows of a bitmap in the layout it stores. A bitmap that
// is already in that layout is read in place; any other is converted one row
// at a time (alpha unpremultiplied, filler dropped, samples rescaled, colour
// converted to sRGB when the model changes).
class StoredRows {
public:
    StoredRows(const Bitmap& bitmap, StoredLayout layout);
    ~StoredRows();

    const StoredLayout& layout() const { return layout_; }
    std::size_t rowBytes() const { return rowBytes_; }
    // The profile of the stored samples: the bitmap's own when the model is
    // kept, none (sRGB) when the colours were converted.
    const std::vector<std::uint8_t>& iccProfile() const;
    // Valid until the next call.
    const std::uint8_t* row(std::uint32_t y);

private:
    const Bitmap& bitmap_;
    StoredLayout layout_;
    std::size_t rowBytes_;
    bool direct_;
    std::unique_ptr<RowConverter> converter_;
    std::vector<float> floats_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> noProfile_;
};

// The layout that keeps as much of a bitmap as a format can hold: its model
// (CMYK only where allowed, else RGB), its alpha where allowed, 16 bits for
// anything deeper than 8 where allowed (float too where allowed).
StoredLayout storedLayoutFor(const Bitmap& bitmap, bool allowCMYK, bool allowAlpha, bool allowDeep, bool allowFloat);

}  // namespace tamarindle::image
