#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tamarindle {

// What a 7z's header database declares, read by the engine itself before
// libarchive sees it: libarchive sizes its tables by the counts the header
// states and fills them in one call that can be neither bounded nor
// cancelled, so a few hundred damaged bytes could make it take gigabytes.
struct SevenZipHeader {
    // The total the folders expand to (the data of every file), when the
    // header is stored plainly; a compressed header keeps it inside.
    std::optional<uint64_t> declaredBytes;

    // Nothing for a file that is not a 7z. Throws the damaged failure when a
    // count (pack streams, folders, coders, substreams, files) is more than
    // the header's bytes can hold, when the header lies outside the file, or
    // when a compressed header would expand past what any archive within the
    // limits needs.
    static std::optional<SevenZipHeader> read(const std::filesystem::path& source);
};

}  // namespace tamarindle
