#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace tamarindle::image {

// A whole file in memory, read-only: a small one read into a buffer, a larger
// one mapped.
class MappedFile {
public:
    // Files up to this size are read. Unmapping a file costs every processor
    // the process runs on a flush of its address translations, which for a
    // small file is far more than reading it.
    static constexpr std::size_t readLimit = 256 * 1024;

    // Null when the file cannot be opened, is not a regular file or cannot be
    // read or mapped. An empty file gives an empty span.
    static std::shared_ptr<const MappedFile> open(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit MappedFile(std::vector<std::uint8_t> read)
        : read_(std::move(read)), data_(read_.data()), size_(read_.size()) {}
    std::vector<std::uint8_t> read_;
    const std::uint8_t* data_;  // inside read_, or mapped when read_ is empty
    std::size_t size_;
};

}  // namespace tamarindle::image
