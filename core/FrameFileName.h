#pragma once

#include <string>
#include <string_view>

namespace tamarindle {

// The name of item `index` (from 0) of `count` pages or frames written into
// one folder: "Page " and index + 1 padded with zeros to at least three
// digits, or to as many as `count` has, then "." and the extension
// ("Page 007.png" for 6 of 12, "Page 0012.jpg" for 11 of 1000).
std::string frameFileName(long long index, long long count, std::string_view extension);

}  // namespace tamarindle
