#pragma once

#include "platform/image/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamarindle::image {

enum class SampleType { uint8, uint16, float32 };

// CMYK samples are ink amounts: 0 is no ink. (Adobe's inverted JPEG
// convention is undone by the decoder; a writer that stores Adobe-style
// CMYK must invert again.)
enum class ColorModel { grey, rgb, cmyk };

// Where the alpha channel is, always after the colour samples.
//  none: no fourth/second sample at all;
//  skipLast: an extra sample that carries nothing (an RGBX canvas);
//  straight: colour not multiplied by alpha (what decoders produce);
//  premultiplied: colour already multiplied by alpha (what canvases hold).
enum class AlphaMode { none, skipLast, straight, premultiplied };

// A decoded or drawn image: interleaved samples, rows from the top. 16-bit
// and float samples are in native byte order; float samples are nominally
// 0...1. The ICC profile, when there is one, describes the colour samples;
// an empty profile means sRGB for RGB, the sRGB tone curve for grey and the
// application's default CMYK profile for CMYK.
class Bitmap {
public:
    Bitmap() = default;
    // Allocates an uninitialised bitmap with tightly packed rows. Throws
    // std::bad_alloc when the memory cannot be had.
    Bitmap(std::uint32_t width, std::uint32_t height, SampleType type, ColorModel model, AlphaMode alpha);

    Bitmap(Bitmap&&) noexcept = default;
    Bitmap& operator=(Bitmap&&) noexcept = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    Bitmap clone() const;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    SampleType sampleType() const { return type_; }
    ColorModel colorModel() const { return model_; }
    AlphaMode alphaMode() const { return alpha_; }
    void setAlphaMode(AlphaMode alpha) { alpha_ = alpha; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    // Bits per sample: 8, 16 or 32.
    int bitsPerComponent() const;
    int colorComponents() const;
    // Colour samples plus the alpha or skipped sample.
    int components() const;
    std::size_t bytesPerSample() const;
    std::size_t bytesPerPixel() const;
    std::size_t rowBytes() const { return rowBytes_; }
    // Whether the alpha layout says the image is opaque, without looking at
    // the pixels.
    bool alphaIsOpaque() const { return alpha_ == AlphaMode::none || alpha_ == AlphaMode::skipLast; }

    std::uint8_t* row(std::uint32_t y) { return buffer_.data() + std::size_t{y} * rowBytes_; }
    const std::uint8_t* row(std::uint32_t y) const { return buffer_.data() + std::size_t{y} * rowBytes_; }
    std::uint8_t* data() { return buffer_.data(); }
    const std::uint8_t* data() const { return buffer_.data(); }

    const std::vector<std::uint8_t>& iccProfile() const { return icc_; }
    void setIccProfile(std::vector<std::uint8_t> icc) { icc_ = std::move(icc); }

    // Converts straight alpha to premultiplied alpha in place (rounded to
    // nearest); does nothing for any other layout.
    void premultiply();

private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    SampleType type_ = SampleType::uint8;
    ColorModel model_ = ColorModel::rgb;
    AlphaMode alpha_ = AlphaMode::none;
    std::size_t rowBytes_ = 0;
    PixelBuffer buffer_;
    std::vector<std::uint8_t> icc_;
};

}  // namespace tamarindle::image
