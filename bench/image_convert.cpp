// image_convert SRC DEST: writes DEST from SRC once through the image layer
// (decode upright, prepare for the writer, write with the balanced quality,
// resolution and metadata kept), the format chosen by DEST's extension. Meant
// to be timed as a whole process beside libvips, for example:
//   time bench/image_convert photo.jpg out.png   vs   time vips copy photo.jpg out.png
//   time bench/image_convert image.png out.jpg   vs   time vips copy image.png 'out.jpg[Q=86]'
#include "core/ConversionFailure.h"
#include "core/FileFormat.h"
#include "engines/image/ImageEngine.h"
#include "engines/image/ImageWriterTables.h"

#include <clocale>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace tamarindle;
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::signal(SIGCHLD, SIG_DFL);
    if (argc != 3) {
        std::fprintf(stderr, "usage: image_convert SRC DEST\n");
        return 2;
    }
    const std::filesystem::path destination = argv[2];
    const std::optional<FileFormat> format = FileFormat::fromFileName(destination.filename().string());
    if (!format || !imageWriterType(*format)) {
        std::fprintf(stderr, "%s: not a JPEG, PNG, HEIC or TIFF name\n", argv[2]);
        return 2;
    }
    try {
        const auto source = ImageEngine::openSource(argv[1]);
        ImageEngine::PreparedImage prepared = ImageEngine::prepareForWriter(ImageEngine::decode(source, 0), *format);
        const auto metadata = ImageEngine::keptMetadata(source, 0, true);
        image::WriteSettings settings;
        settings.quality = *format == FileFormat::jpg ? jpegQualityTable[ConversionQuality::balanced]
                                                      : lossyQualityTable[ConversionQuality::balanced];
        settings.resolution = ImageEngine::resolution(source, 0);
        settings.metadata = metadata ? &*metadata : nullptr;
        ImageEngine::writeImage(prepared.image, *format, destination, settings);
    } catch (const ConversionFailure& failure) {
        std::fprintf(stderr, "%s: %s\n", argv[1], failure.errorDescription().c_str());
        return 1;
    }
    return 0;
}
