/*
 * Copies the codec rows into one static array on the first call; the returned span stays valid
 * afterwards.
 */
#include "platform/image/ImageCodec.h"

#include <array>

namespace tamarindle::image {

std::span<const ImageCodec> imageCodecs() {
    static const std::array codecs{jpegCodec, pngCodec,  gifCodec,          bmpCodec,
                                   webpCodec, tiffCodec, avifSequenceCodec, heifCodec};
    return codecs;
}

}  // namespace tamarindle::image
