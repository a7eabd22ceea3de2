// The completeness scanners over arbitrary bytes.
#include "platform/image/Completeness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // All four scanners get the same bytes, whatever their format; the verdicts are dropped, since
    // only a crash or sanitizer report matters here.
    const std::span<const std::uint8_t> bytes(data, size);
    (void)tamarindle::image::isCompleteJPEG(bytes);
    (void)tamarindle::image::isCompletePNG(bytes);
    (void)tamarindle::image::isCompleteBMP(bytes);
    (void)tamarindle::image::isCompleteGIF(bytes);
    return 0;
}
