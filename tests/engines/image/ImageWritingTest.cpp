#include "core/ConversionFailure.h"
#include "engines/image/ImageEngine.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

namespace tamarindle {
namespace {

using test::failureOf;

TEST(ImageWriteFailures, EveryWriterReportsTheEngineMessage) {
    test::TempDir dir;
    image::Bitmap b(4, 4, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    std::fill(b.data(), b.data() + b.rowBytes() * 4, std::uint8_t{90});
    for (const FileFormat format : {FileFormat::jpg, FileFormat::png, FileFormat::heic, FileFormat::tiff}) {
        const std::string name = "x." + std::string(format.rawValue());
        const ConversionFailure f = failureOf([&] { ImageEngine::writeImage(b, format, dir / "missing" / name, {}); });
        EXPECT_EQ(f.kind(), ConversionFailure::Kind::engine) << name;
        std::string upper(format.rawValue());
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(f.message(), "The image could not be saved as " + upper + ".");
        EXPECT_NO_THROW(ImageEngine::writeImage(b, format, dir / name, {})) << name;
    }
    const ConversionFailure f = failureOf([&] { ImageEngine::writeImage(b, FileFormat::avif, dir / "x.avif", {}); });
    EXPECT_EQ(f.kind(), ConversionFailure::Kind::unavailable);
    EXPECT_EQ(f.message(), "AVIF encoding is unavailable on this computer.");
}

}  // namespace
}  // namespace tamarindle
