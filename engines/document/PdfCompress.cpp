// The compress tool for PDFs: images finer than the target resolution are
// resampled down and stored as JPEG; everything else is written as it was.
//
// The rules:
// - An image's placed size is the length of its own two axes on the page,
//   (hypot(a, b), hypot(c, d)) of the matrix it is drawn with, the largest
//   over every page that draws it. An image no page is seen drawing (a soft
//   mask, an unused resource, one drawn only through a pattern) is left
//   alone.
// - An image finer than the target on either axis at that size is decoded:
//   Flate, LZW, RunLength and the ASCII filters by qpdf, DCT by the image
//   layer (libjpeg-turbo); an Indexed image is expanded to its base colours.
//   Left alone: stencil masks, JPEG 2000, JBIG2 and CCITT data, Lab,
//   Separation and DeviceN colours, anything but 8 bits a sample, a /Decode
//   array, a colour-key /Mask, a soft mask with /Matte (it must keep the
//   image's size), a DCT stream with its own /ColorTransform.
// - The samples are averaged over the area each new pixel covers, to the
//   target resolution at the placed size, and written as JPEG at the tool's
//   quality. Samples are stored as they were: what a reader shows from them
//   does not change, whatever the colour space says.
// - The new stream replaces the old only when it is smaller. Soft masks and
//   explicit masks keep their own size: the image's unit square maps onto
//   theirs whatever either's pixels.
// - W × H × components is checked before anything is decoded, and decoding
//   runs through a capped buffer: a stream that inflates past what its size
//   says stops there and the image is left alone.
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConversionFailure.h"
#include "core/EngineRunner.h"
#include "core/ProcessCancellation.h"
#include "engines/document/PDFTools.h"
#include "engines/document/PdfImageScanner.h"
#include "platform/image/AreaResampler.h"
#include "platform/image/ImageDestination.h"
#include "platform/image/ImageSource.h"
#include "platform/image/JpegMarkers.h"
#include "platform/pdf/CappedPipeline.h"
#include "platform/pdf/QpdfFile.h"
#include "platform/pdf/StreamFilters.h"

namespace tamarindle {

namespace {

// The most decoded bytes one image may take, and the most pixels.
constexpr std::size_t maximumSampleBytes = std::size_t{512} << 20;
constexpr double maximumPixels = 200'000'000.0;
// Slack for a stream that decodes to a few bytes more than its size says.
constexpr std::size_t trailingSlack = 4096;

struct Target {
    double resolution;
    double quality;
};

// The largest size, in points along the image's own axes, any page draws it at.
struct PlacedSize {
    double width = 0;
    double height = 0;
};

std::map<QPDFObjGen, PlacedSize> placedSizes(QPDF& document, const EngineRunner& runner) {
    std::map<QPDFObjGen, PlacedSize> sizes;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(document).getAllPages()) {
        if (runner.cancellation()) runner.cancellation()->check();
        for (const PdfImageDraw& draw : PdfImageScanner::draws(page)) {
            PlacedSize& size = sizes[draw.image];
            size.width = std::max(size.width, std::hypot(draw.ctm.a, draw.ctm.b));
            size.height = std::max(size.height, std::hypot(draw.ctm.c, draw.ctm.d));
        }
    }
    return sizes;
}

bool isName(QPDFObjectHandle object, const char* name) { return object.isName() && object.getName() == name; }

long long positiveInteger(QPDFObjectHandle dictionary, const char* key) {
    QPDFObjectHandle value = dictionary.getKey(key);
    return value.isInteger() && value.getIntValue() > 0 ? value.getIntValue() : 0;
}

// A colour space whose samples a JPEG can hold as they are: the colour model
// of that many components, and the space to name in the new dictionary.
struct Colours {
    image::ColorModel model = image::ColorModel::grey;
    int components = 1;
    QPDFObjectHandle space;
};

std::optional<Colours> directColours(QPDFObjectHandle space) {
    const auto of = [&](int components) -> std::optional<Colours> {
        if (components == 1) return Colours{image::ColorModel::grey, 1, space};
        if (components == 3) return Colours{image::ColorModel::rgb, 3, space};
        if (components == 4) return Colours{image::ColorModel::cmyk, 4, space};
        return std::nullopt;
    };
    if (isName(space, "/DeviceGray")) return of(1);
    if (isName(space, "/DeviceRGB")) return of(3);
    if (isName(space, "/DeviceCMYK")) return of(4);
    if (!space.isArray() || space.getArrayNItems() < 2) return std::nullopt;
    QPDFObjectHandle family = space.getArrayItem(0);
    if (isName(family, "/CalGray")) return of(1);
    if (isName(family, "/CalRGB")) return of(3);
    if (isName(family, "/ICCBased")) {
        QPDFObjectHandle profile = space.getArrayItem(1);
        if (!profile.isStream()) return std::nullopt;
        QPDFObjectHandle count = profile.getDict().getKey("/N");
        return count.isInteger() ? of(static_cast<int>(count.getIntValue())) : std::nullopt;
    }
    return std::nullopt;
}

// An Indexed space: its base colours and the table of hival + 1 entries.
struct Palette {
    Colours base;
    std::string table;
};

std::optional<Palette> paletteOf(QPDFObjectHandle space) {
    if (!space.isArray() || space.getArrayNItems() != 4 || !isName(space.getArrayItem(0), "/Indexed")) {
        return std::nullopt;
    }
    const std::optional<Colours> base = directColours(space.getArrayItem(1));
    QPDFObjectHandle highest = space.getArrayItem(2);
    if (!base || !highest.isInteger() || highest.getIntValue() < 0 || highest.getIntValue() > 255) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(highest.getIntValue() + 1) * base->components;
    QPDFObjectHandle lookup = space.getArrayItem(3);
    std::string table;
    if (lookup.isString()) {
        table = lookup.getStringValue();
    } else if (lookup.isStream()) {
        DecodedStream decoded = decodeStream(lookup, qpdf_dl_specialized, size + trailingSlack);
        if (!decoded.filtered || !decoded.complete) return std::nullopt;
        table = std::move(decoded.bytes);
    }
    if (table.size() < size) return std::nullopt;
    table.resize(size);
    return Palette{*base, std::move(table)};
}

// Whether the image carries something a smaller JPEG of it could not keep.
bool mustStay(QPDFObjectHandle dictionary) {
    if (dictionary.getKey("/ImageMask").isBool() && dictionary.getKey("/ImageMask").getBoolValue()) return true;
    if (dictionary.hasKey("/Decode") || dictionary.getKey("/Mask").isArray()) return true;
    QPDFObjectHandle softMask = dictionary.getKey("/SMask");
    if (softMask.isStream() && softMask.getDict().hasKey("/Matte")) return true;
    QPDFObjectHandle depth = dictionary.getKey("/BitsPerComponent");
    return !depth.isInteger() || depth.getIntValue() != 8;
}

// Whether the filter chain is one whose data this tool can decode: general
// filters, optionally ending in DCTDecode without a colour transform of its
// own. Sets `jpeg` when it ends in DCTDecode.
bool decodableChain(QPDFObjectHandle dictionary, bool& jpeg) {
    static const std::set<std::string> general{"/FlateDecode",   "/Fl",  "/LZWDecode",     "/LZW",
                                               "/ASCIIHexDecode", "/AHx", "/ASCII85Decode", "/A85",
                                               "/RunLengthDecode", "/RL"};
    const std::optional<std::vector<std::string>> filters = filterChain(dictionary);
    if (!filters) return false;
    jpeg = !filters->empty() && filters->back() == "/DCTDecode";
    for (std::size_t i = 0; i < filters->size(); ++i) {
        if (!general.count((*filters)[i]) && !(jpeg && i + 1 == filters->size())) return false;
    }
    if (jpeg) {
        QPDFObjectHandle parameters = dictionary.getKey("/DecodeParms");
        if (parameters.isArray() && parameters.getArrayNItems() > 0) {
            parameters = parameters.getArrayItem(parameters.getArrayNItems() - 1);
        }
        if (parameters.isDictionary() && parameters.hasKey("/ColorTransform")) return false;
    }
    return true;
}

// Whether a JPEG file has Adobe's APP14 segment, after which a CMYK JPEG's
// samples are read inverted.
bool hasAdobeSegment(std::span<const std::uint8_t> jpeg) {
    constexpr std::string_view adobe = "Adobe";
    bool found = false;
    image::walkJpegMarkers(jpeg, [&](const image::JpegPiece& piece) {
        found = found || (piece.marker == 0xEE && piece.payload.size() >= adobe.size() &&
                          std::equal(adobe.begin(), adobe.end(), piece.payload.begin()));
    });
    return found;
}

// Every pixel's colour from the palette, an index past its end taking the
// last entry.
std::vector<std::uint8_t> expand(std::span<const std::uint8_t> indices, const Palette& palette) {
    const std::size_t n = static_cast<std::size_t>(palette.base.components);
    const std::size_t entries = palette.table.size() / n;
    std::vector<std::uint8_t> colours(indices.size() * n);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::size_t entry = std::min<std::size_t>(indices[i], entries - 1);
        for (std::size_t c = 0; c < n; ++c) {
            colours[i * n + c] = static_cast<std::uint8_t>(palette.table[entry * n + c]);
        }
    }
    return colours;
}

// Reduces what the image stores, one byte per component per pixel, rows
// from the top, into `reduced`: a JPEG's samples as its decoder hands them
// over, so that the whole image is never held.
void reduceJpeg(QPDFObjectHandle image, std::uint32_t width, std::uint32_t height, const Colours& colours,
                image::Bitmap& reduced) {
    std::optional<std::vector<std::uint8_t>> jpeg = storedJpeg(image, maximumSampleBytes);
    if (!jpeg) throw std::runtime_error("unreadable JPEG data");
    const std::shared_ptr<const image::ImageSource> source = image::ImageSource::fromBytes(std::move(*jpeg));
    if (!source || source->typeIdentifier() != image::imagetype::jpeg || source->count() != 1) {
        throw std::runtime_error("not a JPEG");
    }
    const image::FrameInfo* info = source->frameInfo(0);
    if (!info || info->width != width || info->height != height || info->model != colours.model) {
        throw std::runtime_error("a JPEG other than the image says");
    }
    // The image layer reads an Adobe CMYK JPEG's samples inverted back;
    // what the PDF shows are the stored ones.
    const bool inverted = colours.model == image::ColorModel::cmyk && hasAdobeSegment(source->bytes());
    const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(colours.components);
    std::vector<std::uint8_t> stored(inverted ? rowBytes : 0);
    image::AreaReducer reducer(width, height, colours.components, reduced.width(), reduced.height(),
                               {reduced.data(), reduced.rowBytes() * reduced.height()});
    source->decodeStoredInBands(0, image::DecodeLimits{image::DecodeLimits{}.maxSide, maximumPixels},
                                [&](const image::Bitmap& band, std::uint32_t rows) {
                                    if (band.sampleType() != image::SampleType::uint8 ||
                                        band.rowBytes() != rowBytes) {
                                        throw std::runtime_error("samples other than the image says");
                                    }
                                    for (std::uint32_t y = 0; y < rows; ++y) {
                                        const std::uint8_t* row = band.row(y);
                                        if (inverted) {
                                            for (std::size_t i = 0; i < rowBytes; ++i) {
                                                stored[i] = static_cast<std::uint8_t>(255 - row[i]);
                                            }
                                            row = stored.data();
                                        }
                                        reducer.addRow(row);
                                    }
                                });
}

// The same for data the filters give as they are; without colours (an
// Indexed image), one index a pixel, expanded through the palette.
void reduceFiltered(QPDFObjectHandle image, std::uint32_t width, std::uint32_t height,
                    const std::optional<Colours>& colours, const std::optional<Palette>& palette,
                    image::Bitmap& reduced) {
    const std::size_t size = std::size_t{width} * height * static_cast<std::size_t>(colours ? colours->components : 1);
    DecodedStream decoded = decodeStream(image, qpdf_dl_specialized, size + trailingSlack);
    if (!decoded.filtered || !decoded.complete || decoded.bytes.size() < size) {
        throw std::runtime_error("unreadable image data");
    }
    std::span<const std::uint8_t> samples(reinterpret_cast<const std::uint8_t*>(decoded.bytes.data()), size);
    std::vector<std::uint8_t> expanded;
    if (palette) {
        expanded = expand(samples, *palette);
        samples = expanded;
    }
    const int components = colours ? colours->components : palette->base.components;
    const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(components);
    image::AreaReducer reducer(width, height, components, reduced.width(), reduced.height(),
                               {reduced.data(), reduced.rowBytes() * reduced.height()});
    for (std::uint32_t y = 0; y < height; ++y) reducer.addRow(samples.data() + y * rowBytes);
}

// The samples as a JPEG file that stores them as they are.
std::vector<std::uint8_t> encodeJpeg(image::Bitmap& samples, double quality) {
    // The writer stores CMYK inverted, Adobe's way, which a PDF reader takes
    // as it is: give it the inverse, so that the stored samples come out.
    if (samples.colorModel() == image::ColorModel::cmyk) {
        std::uint8_t* data = samples.data();
        for (std::size_t i = 0; i < samples.rowBytes() * samples.height(); ++i) {
            data[i] = static_cast<std::uint8_t>(255 - data[i]);
        }
    }
    image::WriteSettings settings;
    settings.quality = quality;
    return image::ImageDestination::encode(samples, image::imagetype::jpeg, settings);
}

// Counts what passes through it.
class CountingPipeline : public Pipeline {
public:
    CountingPipeline() : Pipeline("count", nullptr) {}
    void write(const unsigned char*, std::size_t length) override { count += length; }
    void finish() override {}
    std::size_t count = 0;
};

// The bytes the stream stores, without keeping them; 0 when they cannot be
// read.
std::size_t storedSize(QPDFObjectHandle stream) {
    CountingPipeline counter;
    bool attempted = false;
    return stream.pipeStreamData(&counter, &attempted, 0, qpdf_dl_none, true) ? counter.count : 0;
}

// The new pixel count along one axis: the target resolution over the placed
// length, at least 1; the old count when that is no smaller.
std::uint32_t reducedSide(long long side, double points, double resolution) {
    const double wanted = std::floor(points / 72.0 * resolution);
    if (!(wanted < static_cast<double>(side))) return static_cast<std::uint32_t>(side);
    return static_cast<std::uint32_t>(std::max(1.0, wanted));
}

void recompress(QPDFObjectHandle image, const PlacedSize& placed, const Target& target) {
    if (!image.isStream()) return;
    QPDFObjectHandle dictionary = image.getDict();
    if (!isName(dictionary.getKey("/Subtype"), "/Image") || mustStay(dictionary)) return;
    bool jpeg = false;
    if (!decodableChain(dictionary, jpeg)) return;
    const long long width = positiveInteger(dictionary, "/Width");
    const long long height = positiveInteger(dictionary, "/Height");
    if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) return;
    const std::uint32_t newWidth = reducedSide(width, placed.width, target.resolution);
    const std::uint32_t newHeight = reducedSide(height, placed.height, target.resolution);
    if (newWidth == width && newHeight == height) return;

    QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
    std::optional<Colours> colours = directColours(space);
    std::optional<Palette> palette;
    if (!colours && !jpeg) palette = paletteOf(space);
    if (!colours && !palette) return;
    const int components = colours ? colours->components : palette->base.components;
    if (static_cast<double>(width) * height > maximumPixels ||
        static_cast<double>(width) * height * components > static_cast<double>(maximumSampleBytes)) {
        return;
    }

    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const Colours& stored = colours ? *colours : palette->base;
    image::Bitmap reduced(newWidth, newHeight, image::SampleType::uint8, stored.model, image::AlphaMode::none);
    if (jpeg) {
        reduceJpeg(image, w, h, *colours, reduced);
    } else {
        reduceFiltered(image, w, h, colours, palette, reduced);
    }
    const std::vector<std::uint8_t> encoded = encodeJpeg(reduced, target.quality);
    if (encoded.size() >= storedSize(image)) return;

    auto data = std::make_shared<Buffer>(encoded.size());
    std::copy(encoded.begin(), encoded.end(), data->getBuffer());
    image.replaceStreamData(data, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(newWidth));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(newHeight));
    dictionary.replaceKey("/ColorSpace", stored.space);
}

}  // namespace

void PDFTools::compress(const std::filesystem::path& source, const std::filesystem::path& output, bool strong,
                        const EngineRunner& runner) {
    // The strong strength: 110 pixels per inch at JPEG quality 0.6; the
    // normal one: 150 at 0.8.
    const Target target = strong ? Target{110, 0.6} : Target{150, 0.8};
    const std::unique_ptr<QPDF> document = open(source);
    const std::size_t pages = QPDFPageDocumentHelper(*document).getAllPages().size();
    const std::map<QPDFObjGen, PlacedSize> sizes = placedSizes(*document, runner);
    for (const auto& [id, placed] : sizes) {
        if (runner.cancellation()) runner.cancellation()->check();
        try {
            recompress(document->getObjectByObjGen(id), placed, target);
        } catch (const std::exception&) {
            // An image that cannot be read, decoded or encoded stays as it was.
        }
    }
    try {
        QPDFWriter writer(*document);
        writer.setPreserveEncryption(false);
        writer.setObjectStreamMode(qpdf_o_generate);
        writeQpdfFile(writer, output);
    } catch (const ConversionFailure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw ConversionFailure::engine("Unable to compress PDF.");
    }
    checkWritten(output, pages, ConversionFailure::engine("Unable to compress PDF."));
}

}  // namespace tamarindle
