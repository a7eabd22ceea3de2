#include <algorithm>
#include <new>

#include "core/ConversionFailure.h"
#include "engines/document/DocumentEngine.h"
#include "engines/document/docx/DocxPackage.h"
#include "platform/image/ImageDestination.h"
#include "platform/image/ImageProperties.h"

namespace tamarindle {

namespace {

// Pixels are taken at 96 per inch.
constexpr double pointsPerPixel = 0.75;

std::vector<std::uint8_t> embeddedPng(const image::Bitmap& image) {
    if (!image::ImageDestination::canWrite(image::imagetype::png)) {
        throw ConversionFailure::unavailable("PNG encoding is unavailable on this computer.");
    }
    try {
        return image::ImageDestination::encode(image, image::imagetype::png, image::WriteSettings{});
    } catch (const image::ImageWriteError&) {
        throw ConversionFailure::engine("The image could not be embedded in the document.");
    } catch (const std::bad_alloc&) {
        throw ConversionFailure::engine("The image could not be embedded in the document.");
    }
}

}  // namespace

void DocumentEngine::imagesToDOCX(const std::optional<std::string>& title, const std::vector<image::Bitmap>& images,
                                  const std::filesystem::path& output, const EngineRunner& runner,
                                  const std::filesystem::path& workspace) const {
    std::vector<DOCXBlock> blocks;
    if (title) {
        std::string text = normalizedText(*title);
        std::replace(text.begin(), text.end(), '\f', '\n');
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find('\n', start);
            blocks.emplace_back(DOCXParagraph{text.substr(start, end - start)});
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    for (const image::Bitmap& image : images) {
        blocks.emplace_back(DOCXPicture{embeddedPng(image), "png", image.width() * pointsPerPixel,
                                        image.height() * pointsPerPixel});
    }
    DocxPackage::writeDOCX(blocks, output, runner, workspace, paperSize());
}

}  // namespace tamarindle
