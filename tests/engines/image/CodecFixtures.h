#pragma once

// Small files of the less common kinds, written by the libraries themselves
// (libpng, libtiff, libaom) or byte by byte: PNGs with a transparent colour
// or palette entry, TIFFs of unusual sample layouts, OS/2 2.x BMPs and a
// layered AVIF.
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <aom/aom_encoder.h>
#include <aom/aomcx.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tamarindle::test {

using Samples = std::vector<std::uint8_t>;

// A PNG from libpng: 8-bit grey (colour type 0), RGB (2) or palette (3)
// samples, one byte per sample (palette indices for type 3), with a tRNS
// chunk of `transparency` (the key's samples as 16-bit numbers, or the
// palette's alpha values).
struct KeyedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    Samples samples;
    std::vector<png_color> palette;
    std::vector<std::uint16_t> key;  // grey: one value; RGB: three
    Samples paletteAlpha;
};

inline void writeKeyedPng(const std::filesystem::path& file, const KeyedPng& png) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(out);
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        std::fclose(out);
        FAIL() << "libpng could not write " << file;
    }
    png_init_io(p, out);
    png_set_IHDR(p, info, png.width, png.height, 8, png.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (png.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(p, info, png.palette.data(), static_cast<int>(png.palette.size()));
        png_set_tRNS(p, info, png.paletteAlpha.data(), static_cast<int>(png.paletteAlpha.size()), nullptr);
    } else {
        png_color_16 key{};
        if (png.colorType == PNG_COLOR_TYPE_GRAY) {
            key.gray = png.key.at(0);
        } else {
            key.red = png.key.at(0);
            key.green = png.key.at(1);
            key.blue = png.key.at(2);
        }
        png_set_tRNS(p, info, nullptr, 0, &key);
    }
    // Stored rather than deflated, so that the optimizer has work to do.
    png_set_compression_level(p, 0);
    png_write_info(p, info);
    const std::size_t rowBytes = png.samples.size() / png.height;
    for (std::uint32_t y = 0; y < png.height; ++y)
        png_write_row(p, const_cast<png_bytep>(png.samples.data() + y * rowBytes));
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    std::fclose(out);
}

// A 96 × 64 noisy picture whose left third is transparent through its tRNS
// chunk: the grey or RGB key 10, or palette entry 0. Near the key the noise
// holds values that rounding would land on it, so a posterization that
// forgets the key makes holes or fills them.
inline KeyedPng keyedNoise(int colorType) {
    KeyedPng png;
    png.width = 96;
    png.height = 64;
    png.colorType = colorType;
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    std::uint32_t state = 12345;
    const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 32; ++i)
            png.palette.push_back({static_cast<png_byte>(i * 8), static_cast<png_byte>(255 - i * 8), 10});
        png.paletteAlpha = {0};  // entry 0 transparent, the others opaque
    } else {
        png.key.assign(static_cast<std::size_t>(channels), 10);
    }
    for (std::uint32_t y = 0; y < png.height; ++y) {
        for (std::uint32_t x = 0; x < png.width; ++x) {
            const bool transparent = x < png.width / 3;
            // Grey steps around the key on every fourth row, noise elsewhere.
            const int near = 10 + static_cast<int>(x % 9) - 4;
            for (int c = 0; c < channels; ++c) {
                int v = 0;
                if (colorType == PNG_COLOR_TYPE_PALETTE) v = transparent ? 0 : 1 + static_cast<int>(next() % 31);
                else if (transparent) v = 10;
                else v = y % 4 == 0 ? near : static_cast<int>(next() % 256);
                if (!transparent && v == 10) v = 11;  // only the left third is the key
                png.samples.push_back(static_cast<std::uint8_t>(v));
            }
        }
    }
    return png;
}

// A TIFF from libtiff, one strip, uncompressed. `rows` gives each stored
// row's bytes (of one plane, for separate planes).
struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t samplesPerPixel = 3;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::function<Samples(std::uint32_t row, std::uint16_t plane)> rows;
};

inline void writeTiff(const std::filesystem::path& file, const TiffLayout& layout) {
    TIFF* t = TIFFOpen(file.c_str(), "w");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, layout.planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.height);
    const std::uint16_t planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samplesPerPixel : 1;
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            Samples row = layout.rows(y, plane);
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, plane), 1);
        }
    }
    TIFFClose(t);
}

// Samples packed most significant bit first, each row starting on a byte.
inline Samples packBits(const std::vector<std::uint32_t>& values, int bits) {
    Samples out((values.size() * static_cast<std::size_t>(bits) + 7) / 8, 0);
    std::size_t bit = 0;
    for (const std::uint32_t v : values) {
        for (int b = bits - 1; b >= 0; --b, ++bit)
            if (v >> b & 1) out[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
    return out;
}

// An uncompressed 8-bit palette BMP with an OS/2 2.x header of
// `headerSize` bytes (16 to 64): 4-byte palette entries, rows bottom up.
inline std::string os2PaletteBmp(std::uint32_t headerSize, std::uint32_t width, std::uint32_t height,
                                 const std::vector<png_color>& palette,
                                 const std::function<std::uint8_t(std::uint32_t x, std::uint32_t y)>& index) {
    const auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i) & 0xFF);
        return out;
    };
    const std::uint32_t rowSize = (width + 3) / 4 * 4;
    const std::uint32_t offset = 14 + headerSize + 4 * static_cast<std::uint32_t>(palette.size());
    // Width, height, planes, 8 bits per pixel, no compression, the image's
    // size, 72 dpi (in pixels per metre), the colours used; the remaining
    // OS/2 fields are 0, or the header ends before them.
    std::string header = le(headerSize, 4) + le(width, 4) + le(height, 4) + le(1, 2) + le(8, 2) + le(0, 4) +
                         le(rowSize * height, 4) + le(2835, 4) + le(2835, 4) +
                         le(static_cast<std::uint32_t>(palette.size()), 4);
    header.resize(headerSize, '\0');
    std::string b = "BM" + le(offset + rowSize * height, 4) + le(0, 4) + le(offset, 4) + header;
    for (const png_color& c : palette) b += {char(c.blue), char(c.green), char(c.red), '\0'};
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint32_t y = height - 1 - row;
        for (std::uint32_t x = 0; x < rowSize; ++x) b += char(x < width ? index(x, y) : 0);
    }
    return b;
}

// How a layered still lists its layers besides the item that holds them all.
enum class LayeredItems {
    one,                // that item alone
    coarseAlternative,  // the coarse layer alone as a second item, grouped as its alternative ('altr')
    layerSelections,    // a second item over the same data, the first picking operating point 0 (a1op), the
                        // second layer 1 (lsel)
    coarseSelection,    // the coarse layer alone as a second item that selects layer 0 (lsel)
};

// A still AVIF whose one image is coded in two layers (a coarse one, then
// the full one), as a progressive encoder writes it: one item whose data
// holds both layers, one extent each, sized by an a1lx property, and maybe
// a second item as `items` says. libaom codes the layers.
inline std::string layeredAvif(std::uint32_t width, std::uint32_t height, LayeredItems layout = LayeredItems::one) {
    using Bytes = std::string;
    const auto be = [](std::uint64_t v, int bytes) {
        Bytes out;
        for (int i = bytes - 1; i >= 0; --i) out += char(v >> (8 * i) & 0xFF);
        return out;
    };
    const auto box = [&](const char* type, const Bytes& body) { return be(body.size() + 8, 4) + type + body; };
    const auto fullBox = [&](const char* type, int version, const Bytes& body) {
        return box(type, be(std::uint32_t(version) << 24, 4) + body);
    };

    aom_codec_iface_t* iface = aom_codec_av1_cx();
    aom_codec_enc_cfg_t cfg;
    EXPECT_EQ(aom_codec_enc_config_default(iface, &cfg, AOM_USAGE_GOOD_QUALITY), AOM_CODEC_OK);
    cfg.g_w = width;
    cfg.g_h = height;
    cfg.g_lag_in_frames = 0;
    cfg.g_threads = 1;
    cfg.rc_end_usage = AOM_Q;
    cfg.g_limit = 2;
    aom_codec_ctx_t encoder;
    EXPECT_EQ(aom_codec_enc_init(&encoder, iface, &cfg, 0), AOM_CODEC_OK);
    aom_codec_control(&encoder, AOME_SET_NUMBER_SPATIAL_LAYERS, 2);
    aom_codec_control(&encoder, AOME_SET_CPUUSED, 6);
    aom_image_t* picture = aom_img_alloc(nullptr, AOM_IMG_FMT_I420, width, height, 16);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            picture->planes[0][y * picture->stride[0] + x] = static_cast<std::uint8_t>(16 + x * 200 / width);
    for (std::uint32_t y = 0; y < (height + 1) / 2; ++y)
        for (std::uint32_t x = 0; x < (width + 1) / 2; ++x) {
            picture->planes[1][y * picture->stride[1] + x] = 90;
            picture->planes[2][y * picture->stride[2] + x] = 200;
        }
    Bytes layers[2];
    for (int layer = 0; layer < 2; ++layer) {
        aom_codec_control(&encoder, AOME_SET_SPATIAL_LAYER_ID, layer);
        aom_codec_control(&encoder, AOME_SET_CQ_LEVEL, layer == 0 ? 55 : 10);
        // The full layer refines the coarse one (LAST) and keeps the rest.
        const aom_enc_frame_flags_t flags =
            layer == 0 ? AOM_EFLAG_FORCE_KF
                       : AOM_EFLAG_NO_REF_LAST2 | AOM_EFLAG_NO_REF_LAST3 | AOM_EFLAG_NO_REF_GF | AOM_EFLAG_NO_REF_ARF |
                             AOM_EFLAG_NO_REF_BWD | AOM_EFLAG_NO_REF_ARF2 | AOM_EFLAG_NO_UPD_GF | AOM_EFLAG_NO_UPD_ARF;
        EXPECT_EQ(aom_codec_encode(&encoder, picture, 0, 1, flags), AOM_CODEC_OK);
        aom_codec_iter_t it = nullptr;
        while (const aom_codec_cx_pkt_t* packet = aom_codec_get_cx_data(&encoder, &it))
            if (packet->kind == AOM_CODEC_CX_FRAME_PKT)
                layers[layer].append(static_cast<const char*>(packet->data.frame.buf), packet->data.frame.sz);
    }
    aom_fixed_buf_t* sequenceHeader = aom_codec_get_global_headers(&encoder);
    // Profile 0, 8 bits, 4:2:0, then the sequence header.
    Bytes av1C{'\x81', '\x00', '\x0C', '\x00'};
    if (sequenceHeader) {
        av1C.append(static_cast<const char*>(sequenceHeader->buf), sequenceHeader->sz);
        std::free(sequenceHeader->buf);
        std::free(sequenceHeader);
    }
    aom_codec_destroy(&encoder);
    aom_img_free(picture);
    EXPECT_FALSE(layers[0].empty());
    EXPECT_FALSE(layers[1].empty());

    const Bytes ftyp = box("ftyp", Bytes("avif") + be(0, 4) + "avifmif1miaf");
    const Bytes hdlr = fullBox("hdlr", 0, be(0, 4) + "pict" + Bytes(13, '\0'));
    const Bytes pitm = fullBox("pitm", 0, be(1, 2));
    const std::uint16_t items = layout == LayeredItems::one ? 1 : 2;
    const bool coarseOnly = layout == LayeredItems::coarseAlternative || layout == LayeredItems::coarseSelection;
    Bytes entries;
    for (std::uint16_t id = 1; id <= items; ++id) entries += fullBox("infe", 2, be(id, 2) + be(0, 2) + "av01" + '\0');
    const Bytes iinf = fullBox("iinf", 0, be(items, 2) + entries);
    // The sizes of every layer but the last, in 16 bits.
    const Bytes a1lx = box("a1lx", '\0' + be(layers[0].size(), 2) + be(0, 2) + be(0, 2));
    const std::uint16_t selectedLayer = layout == LayeredItems::layerSelections ? 1 : 0;
    const Bytes ipco = box("ipco", fullBox("ispe", 0, be(width, 4) + be(height, 4)) +
                                       fullBox("pixi", 0, Bytes{'\x03', '\x08', '\x08', '\x08'}) + box("av1C", av1C) +
                                       a1lx + box("a1op", Bytes(1, '\0')) + box("lsel", be(selectedLayer, 2)));
    // Item 1: ispe, pixi, av1C (essential), a1lx, and with layer selections
    // a1op (essential); item 2: ispe, pixi, av1C, then a1lx and lsel
    // (essential) or nothing more.
    const bool selections = layout == LayeredItems::layerSelections;
    Bytes associations = be(items, 4) + be(1, 2) + char(selections ? 5 : 4) + '\x01' + '\x02' + '\x83' + '\x04';
    if (selections) associations += '\x85';
    if (layout == LayeredItems::coarseAlternative) associations += be(2, 2) + '\x03' + '\x01' + '\x02' + '\x83';
    if (layout == LayeredItems::layerSelections)
        associations += be(2, 2) + '\x05' + '\x01' + '\x02' + '\x83' + '\x04' + '\x86';
    if (layout == LayeredItems::coarseSelection) associations += be(2, 2) + '\x04' + '\x01' + '\x02' + '\x83' + '\x86';
    const Bytes ipma = fullBox("ipma", 0, associations);
    const Bytes grpl = layout == LayeredItems::coarseAlternative
                           ? box("grpl", fullBox("altr", 0, be(100, 4) + be(2, 4) + be(1, 4) + be(2, 4)))
                           : Bytes();
    const auto meta = [&](std::uint32_t first) {
        const std::uint32_t second = first + static_cast<std::uint32_t>(layers[0].size());
        // Offsets and lengths in 4 bytes, no base offset.
        const Bytes bothLayers =
            be(2, 2) + be(first, 4) + be(layers[0].size(), 4) + be(second, 4) + be(layers[1].size(), 4);
        Bytes locations = Bytes{'\x44', '\x00'} + be(items, 2) + be(1, 2) + be(0, 2) + bothLayers;
        if (coarseOnly) locations += be(2, 2) + be(0, 2) + be(1, 2) + be(first, 4) + be(layers[0].size(), 4);
        else if (items == 2) locations += be(2, 2) + be(0, 2) + bothLayers;
        return fullBox("meta", 0, hdlr + pitm + fullBox("iloc", 0, locations) + iinf + box("iprp", ipco + ipma) + grpl);
    };
    const std::size_t dataOffset = ftyp.size() + meta(0).size() + 8;
    return ftyp + meta(static_cast<std::uint32_t>(dataOffset)) + box("mdat", layers[0] + layers[1]);
}

}  // namespace tamarindle::test
