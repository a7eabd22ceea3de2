/*
 * Names a frame from its zero-based index, padding with zeros to the digits of count but at least
 * three, so names sort in frame order: index 4 of 12 with "png" gives "Page 005.png".
 */
#include <algorithm>

#include "core/NumberFormat.h"
#include "engines/image/ImageEngine.h"

namespace tamarindle {

std::string ImageEngine::frameFileName(long long index, long long count, std::string_view extension) {
    const std::string number = formatInteger(index + 1);
    const std::size_t width = std::max<std::size_t>(3, formatInteger(count).size());
    std::string name = "Page ";
    if (number.size() < width) name.append(width - number.size(), '0');
    name += number;
    name += '.';
    name += extension;
    return name;
}

}  // namespace tamarindle
