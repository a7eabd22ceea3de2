// Scrubs arbitrary bytes as the clean tool scrubs a saved PDF, and checks what
// the scrubber promises: the same length, bytes only ever turned into
// spaces, and no packet left in what it returns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engines/document/PDFTools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> result = tamarindle::PDFTools::scrubXMPMetadata(input);
    if (!result) return 0;
    if (result->size() != input.size()) std::abort();
    for (std::size_t i = 0; i < size; ++i) {
        if ((*result)[i] != input[i] && (*result)[i] != ' ') std::abort();
    }
    if (result->find("x:xmpmeta") != std::string::npos) std::abort();
    return 0;
}
