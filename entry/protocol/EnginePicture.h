#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tamarindle {

// Pixels an engine worker drew for the program to show: 8-bit RGBA rows
// from the top, `rowBytes` apart. Premultiplied for an image's thumbnail;
// the fourth byte 255 for a PDF page, drawn onto white.
struct EnginePicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t rowBytes = 0;
    std::string pixels;
    // A PDF page's document: its number of pages; 0 otherwise.
    int pageCount = 0;
};

}  // namespace tamarindle
