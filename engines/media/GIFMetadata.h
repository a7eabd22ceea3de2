#pragma once

#include <string>
#include <string_view>

namespace tamarindle {

// The application extensions a GIF keeps when its metadata is removed: the
// loop count and the colour profile, which change how it plays and looks.
inline constexpr std::string_view keptApplicationExtensions[] = {"NETSCAPE2.0", "ANIMEXTS1.0", "ICCRGBG1012"};

// The GIF rewritten block by block without its comment extensions and the
// application extensions (XMP and others) not kept above; frames, graphic
// control and plain-text extensions are copied unchanged, and nothing after
// the trailer is. Throws ConversionFailure::failed for a damaged or truncated
// file.
std::string stripGIFMetadata(std::string_view bytes);

}  // namespace tamarindle
