#pragma once

#include <cstdint>
#include <filesystem>

namespace tamarindle {

// The memory an xz file's decoder takes, as the file declares it: each
// block's LZMA2 dictionary is allocated whole before the first byte is
// decoded, whatever the data, so a small file made with a 1.5 GiB
// dictionary needs 1.5 GiB of room (mostly never touched). The largest
// dictionary of any block the file's indexes list, read from the block
// headers; 0 for a file that is not xz or whose headers do not parse (its
// reading then says what is wrong).
std::uint64_t xzDeclaredWindow(const std::filesystem::path& source);

}  // namespace tamarindle
