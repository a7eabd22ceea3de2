/*
 * Chooses the sample layout a file will store and delivers a bitmap's rows in it. The constructor
 * decides once whether the bitmap's memory already matches; if so, row returns pointers into the
 * bitmap, otherwise it converts to floats and packs those into a buffer reused by each call. The
 * bitmap is held by reference and must outlive the object.
 */
#include "platform/image/StoredRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tamarindle::image {

StoredLayout storedLayoutFor(const Bitmap& b, bool allowCMYK, bool allowAlpha, bool allowDeep, bool allowFloat) {
    StoredLayout layout;
    layout.model = b.colorModel() == ColorModel::cmyk && !allowCMYK ? ColorModel::rgb : b.colorModel();
    layout.alpha = allowAlpha && (b.alphaMode() == AlphaMode::straight || b.alphaMode() == AlphaMode::premultiplied);
    // A float bitmap whose format takes no floats falls through to the depth test, and ends as 16
    // bits or, where deep samples are not allowed either, as the default 8.
    if (b.sampleType() == SampleType::float32 && allowFloat) layout.type = SampleType::float32;
    else if (b.bitsPerComponent() > 8 && allowDeep) layout.type = SampleType::uint16;
    return layout;
}

StoredRows::StoredRows(const Bitmap& bitmap, StoredLayout layout)
    : bitmap_(bitmap),
      layout_(layout),
      rowBytes_(std::size_t{bitmap.width()} * layout.components() * layout.bytesPerSample()) {
    const bool bitmapAlpha = bitmap.alphaMode() == AlphaMode::straight;
    // Premultiplied alpha and filler samples both rule out direct reading: the first holds
    // different values, the second a wider pixel than the layout.
    direct_ = bitmap.colorModel() == layout.model && bitmap.sampleType() == layout.type &&
              (layout.alpha ? bitmapAlpha : bitmap.alphaMode() == AlphaMode::none);
    if (direct_) return;
    const ColorSpace destination = bitmap.colorModel() == layout.model ? ColorSpace::of(bitmap)
                                                                        : ColorSpace{layout.model, {}};
    converter_ = std::make_unique<RowConverter>(bitmap, destination);
    floats_.resize(std::size_t{bitmap.width()} * converter_->destinationComponents());
    buffer_.resize(rowBytes_);
}

StoredRows::~StoredRows() = default;

const std::vector<std::uint8_t>& StoredRows::iccProfile() const {
    // noProfile_ is a member so that the returned reference stays valid as long as this object
    // does.
    return bitmap_.colorModel() == layout_.model ? bitmap_.iccProfile() : noProfile_;
}

const std::uint8_t* StoredRows::row(std::uint32_t y) {
    if (direct_) return bitmap_.row(y);
    converter_->convert(y, floats_.data());
    // The input steps by m and the output by n. For RGB stored without alpha, m is 4 and n is 3,
    // so pixel 2 is read from float 8 and written from sample 6, and its alpha is passed over.
    const int m = converter_->destinationComponents();  // colours and alpha
    const int n = layout_.components();
    const std::uint32_t width = bitmap_.width();
    for (std::uint32_t x = 0; x < width; ++x) {
        const float* in = &floats_[std::size_t{x} * m];
        for (int c = 0; c < n; ++c) {
            const float v = std::clamp(in[c], 0.0f, 1.0f);
            const std::size_t i = std::size_t{x} * n + c;
            switch (layout_.type) {
                case SampleType::uint8: buffer_[i] = static_cast<std::uint8_t>(std::lround(v * 255.0f)); break;
                case SampleType::uint16: {
                    const auto s = static_cast<std::uint16_t>(std::lround(v * 65535.0f));
                    // Stored in the machine's own byte order; the PNG writer has libpng swap
                    // 16-bit samples.
                    std::memcpy(&buffer_[i * 2], &s, 2);
                    break;
                }
                // Copies the unclamped value, so floats outside 0 to 1 are kept.
                case SampleType::float32: std::memcpy(&buffer_[i * 4], &in[c], 4); break;
            }
        }
    }
    return buffer_.data();
}

}  // namespace tamarindle::image
