#pragma once

#include <cstddef>
#include <cstdint>

namespace tamarindle::image {

// An owned, uninitialised block of pixel memory. Large blocks come straight
// from mmap and ask for transparent huge pages, which makes a decoder's first
// touch of a 70 MB photo noticeably cheaper; small ones come from the heap.
class PixelBuffer {
public:
    PixelBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit PixelBuffer(std::size_t size);
    ~PixelBuffer();
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace tamarindle::image
