/*
 * Allocates, copies and describes pixel buffers, and multiplies colour by alpha in place. The
 * sample type, colour model and alpha mode together fix the bytes per pixel, from which the
 * constructor derives the row size and the allocation. The row loops rely on that same layout.
 */
#include "platform/image/Bitmap.h"

#include <cstring>
#include <new>

namespace tamarindle::image {

namespace {

// Checks the whole allocation but returns only the row size. With a 64-bit size_t, a width and
// height of 4294967295 at 16 bytes per pixel still give a valid row, but the total overflows and
// throws.
std::size_t checkedRowBytes(std::uint32_t width, std::size_t bytesPerPixel, std::uint32_t height) {
    std::size_t row = 0;
    std::size_t total = 0;
    if (__builtin_mul_overflow(std::size_t{width}, bytesPerPixel, &row) ||
        __builtin_mul_overflow(row, std::size_t{height}, &total))
        throw std::bad_alloc();
    return row;
}

}  // namespace

Bitmap::Bitmap(std::uint32_t width, std::uint32_t height, SampleType type, ColorModel model, AlphaMode alpha)
    : width_(width), height_(height), type_(type), model_(model), alpha_(alpha) {
    // bytesPerPixel() reads type_, model_ and alpha_, so they must be set by now. The product on
    // the next line cannot wrap, as it was just checked.
    rowBytes_ = checkedRowBytes(width, bytesPerPixel(), height);
    buffer_ = PixelBuffer(rowBytes_ * height);
}

Bitmap Bitmap::clone() const {
    Bitmap copy(width_, height_, type_, model_, alpha_);
    for (std::uint32_t y = 0; y < height_; ++y) std::memcpy(copy.row(y), row(y), copy.rowBytes());
    copy.icc_ = icc_;
    return copy;
}

int Bitmap::bitsPerComponent() const {
    switch (type_) {
        case SampleType::uint8: return 8;
        case SampleType::uint16: return 16;
        case SampleType::float32: return 32;
    }
    // Reached only by a value outside the enumeration.
    return 8;
}

int Bitmap::colorComponents() const {
    switch (model_) {
        case ColorModel::grey: return 1;
        case ColorModel::rgb: return 3;
        case ColorModel::cmyk: return 4;
    }
    return 3;
}

int Bitmap::components() const { return colorComponents() + (alpha_ == AlphaMode::none ? 0 : 1); }

std::size_t Bitmap::bytesPerSample() const { return static_cast<std::size_t>(bitsPerComponent() / 8); }

std::size_t Bitmap::bytesPerPixel() const { return bytesPerSample() * static_cast<std::size_t>(components()); }

void Bitmap::premultiply() {
    if (alpha_ != AlphaMode::straight) return;
    const int colours = colorComponents();
    const int n = components();
    for (std::uint32_t y = 0; y < height_; ++y) {
        std::uint8_t* r = row(y);
        for (std::uint32_t x = 0; x < width_; ++x) {
            switch (type_) {
                case SampleType::uint8: {
                    std::uint8_t* p = r + std::size_t{x} * n;
                    const unsigned a = p[colours];
                    // Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 =
                    // 100. The alpha sample sits at index colours, beyond the loop, and stays as
                    // it is.
                    for (int c = 0; c < colours; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
                    break;
                }
                case SampleType::uint16: {
                    auto* p = reinterpret_cast<std::uint16_t*>(r) + std::size_t{x} * n;
                    const std::uint32_t a = p[colours];
                    // The largest case, 65535 × 65535 + 32767 = 4294868992, still fits in 32 bits.
                    for (int c = 0; c < colours; ++c)
                        p[c] = static_cast<std::uint16_t>((std::uint32_t{p[c]} * a + 32767) / 65535);
                    break;
                }
                case SampleType::float32: {
                    auto* p = reinterpret_cast<float*>(r) + std::size_t{x} * n;
                    const float a = p[colours];
                    for (int c = 0; c < colours; ++c) p[c] *= a;
                    break;
                }
            }
        }
    }
    // Recording the new mode makes a second call return at once instead of multiplying by alpha
    // again.
    alpha_ = AlphaMode::premultiplied;
}

}  // namespace tamarindle::image
