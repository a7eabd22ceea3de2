/*
 * Picks the allocator by size and records the choice in mapped_, because a block must go back the
 * way it came. Moving empties the source, so a block has one owner and is released once.
 */
#include "platform/image/PixelBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace tamarindle::image {

namespace {
// 4 MiB: a 1024 by 1024 image at four bytes a pixel is exactly 4194304 bytes and is already
// mapped.
constexpr std::size_t mapThreshold = std::size_t{4} << 20;
}

PixelBuffer::PixelBuffer(std::size_t size) : size_(size) {
    if (size == 0) return;
    if (size >= mapThreshold) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        // Only a hint, so its result is ignored: without huge pages the mapping works with
        // ordinary ones.
        madvise(p, size, MADV_HUGEPAGE);
        data_ = static_cast<std::uint8_t*>(p);
        mapped_ = true;
        return;
    }
    data_ = static_cast<std::uint8_t*>(std::malloc(size));
    if (!data_) throw std::bad_alloc();
}

PixelBuffer::~PixelBuffer() { release(); }

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    // Moving onto itself would otherwise free the block before taking it over.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void PixelBuffer::release() {
    if (!data_) return;
    if (mapped_) {
        munmap(data_, size_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tamarindle::image
