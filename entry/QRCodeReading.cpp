// Reading the QR codes of images and PDF pages.
#include <ZXing/ReadBarcode.h>

#include <algorithm>

#include "core/ConversionFailure.h"
#include "core/ProcessCancellation.h"
#include "entry/ToolEngine.h"
#include "engines/document/DocumentEngine.h"
#include "engines/document/PDFTools.h"
#include "engines/image/ImageEngine.h"

namespace tamarindle {

namespace {

constexpr double qrPageResolution = 144;

// The frame redrawn as ZXing takes it (8-bit grey or RGB, opaque), or none
// when it already is. A frame with alpha is put on white, as a viewer shows
// it; deeper frames, CMYK and grey with a filler are drawn into an 8-bit RGB
// canvas.
std::optional<image::Bitmap> detectable(const image::Bitmap& frame) {
    // Alpha is looked at first, so a see-through frame of whatever depth or colour model takes the
    // white canvas, and the checks below deal with opaque frames.
    if (!frame.alphaIsOpaque()) return ImageEngine::makeCanvas(frame, ImageEngine::CanvasColor::white(), true);
    const bool plainGrey = frame.colorModel() == image::ColorModel::grey && frame.components() == 1;
    // Grey passes untouched with exactly one component, because the Lum layout reads one byte per
    // pixel and a filler byte would be taken for another pixel.
    if (frame.sampleType() != image::SampleType::uint8 || frame.colorModel() == image::ColorModel::cmyk ||
        (frame.colorModel() == image::ColorModel::grey && !plainGrey))
        return ImageEngine::makeCanvas(frame, std::nullopt, true);
    return std::nullopt;
}

// Expects a bitmap that has been through detectable: the layouts named here are 8 bits per
// channel. An opaque RGB frame with a fourth component is not redrawn; RGBX makes ZXing skip that
// byte.
ZXing::ImageFormat zxingFormat(const image::Bitmap& bitmap) {
    if (bitmap.colorModel() == image::ColorModel::grey) return ZXing::ImageFormat::Lum;
    return bitmap.components() == 3 ? ZXing::ImageFormat::RGB : ZXing::ImageFormat::RGBX;
}

}  // namespace

// Adds what one frame holds to codes and notices. The caller passes the same two lists for all its
// frames and files, and the checks for repeats below rely on that.
void ToolEngine::detectQRCodes(const image::Bitmap& frame, const FileUrl& source, std::optional<std::int64_t> page,
                               bool animated, std::vector<QRResult>& codes, std::vector<std::string>& notices) {
    // Must stay alive as long as the view below, which points into the pixels and keeps no copy of
    // them.
    const std::optional<image::Bitmap> redrawn = detectable(frame);
    const image::Bitmap& bitmap = redrawn ? *redrawn : frame;
    // The row length in bytes is passed along so that rows with padding at their end are still
    // read in line.
    const ZXing::ImageView view(bitmap.data(), static_cast<int>(bitmap.width()), static_cast<int>(bitmap.height()),
                                zxingFormat(bitmap), static_cast<int>(bitmap.rowBytes()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const std::string name = source.displayName();
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) continue;
        // A code with binary content has no text to list. It leaves a notice instead, once for the
        // whole reading however many such codes turn up.
        if (result.contentType() == ZXing::ContentType::Binary) {
            if (std::find(notices.begin(), notices.end(), binaryQRNotice) == notices.end())
                notices.emplace_back(binaryQRNotice);
            continue;
        }
        const std::string text = result.text();
        // In an animation the same code usually stays in view over many frames, so the page is
        // ignored there: a text seen in frames 1 to 10 is listed once, with frame 1. In a PDF the
        // same text on pages 1 and 2 gives two entries, while twice on page 1 gives one.
        const bool repeat = std::any_of(codes.begin(), codes.end(), [&](const QRResult& code) {
            return code.source == name && code.text == text && (animated || code.page == page);
        });
        if (!repeat) codes.emplace_back(name, page, text);
    }
}

// Reads the files in order and counts progress in whole files. It does not check whether a file
// changes meanwhile; perform does that around the call.
ToolEngine::QRReading ToolEngine::readQRCodes(const std::vector<FileUrl>& inputs, const ProgressScope& progress) const {
    QRReading reading;
    const std::size_t count = inputs.size();
    for (std::size_t i = 0; i < count; ++i) {
        checkCancellation();
        const FileUrl& input = inputs[i];
        const std::filesystem::path path = input.path();
        const auto format = FileFormat::fromUrl(input);
        try {
            if (format == FileFormat::pdf) {
                const PdfDocument document = PDFTools::openDocument(path);
                for (int p = 0; p < document.pageCount(); ++p) {
                    checkCancellation();
                    const auto page = document.pageIfReadable(p);
                    // A page that cannot be read is passed over, and the remaining pages are still
                    // searched. Page numbers in the results start at 1, hence p + 1 below.
                    if (!page) continue;
                    detectQRCodes(DocumentEngine::renderPage(*page, qrPageResolution), input, p + 1, false,
                                  reading.codes, reading.notices);
                }
            } else if (format == FileFormat::svg) {
                detectQRCodes(ImageEngine::renderSVG(path), input, std::nullopt, false, reading.codes, reading.notices);
            } else {
                const ImageEngine::Source source = ImageEngine::openSource(path);
                const std::size_t frames = source->count();
                const bool animated = ImageEngine::isAnimated(path);
                for (std::size_t f = 0; f < frames; ++f) {
                    checkCancellation();
                    // A single-frame image reports no page. With three frames, f runs from 0 to 2
                    // and the pages are 1 to 3.
                    const auto page = frames == 1 ? std::nullopt : std::optional<std::int64_t>(f + 1);
                    detectQRCodes(ImageEngine::decode(source, f), input, page, animated, reading.codes,
                                  reading.notices);
                }
            }
        } catch (...) {
            // A file that fails still counts as finished before its failure ends the whole
            // reading: the second of four files reports 0.5 either way.
            progress.report(static_cast<double>(i + 1) / static_cast<double>(count));
            throw;
        }
        progress.report(static_cast<double>(i + 1) / static_cast<double>(count));
    }
    return reading;
}

// For callers that want just the codes: the notices are dropped and no progress is reported.
std::vector<QRResult> ToolEngine::readQRCodes(const std::vector<FileUrl>& inputs) const {
    return readQRCodes(inputs, ProgressScope::silent()).codes;
}

}  // namespace tamarindle
