/*
 * Checks that a refused image write surfaces as a typed failure. One small bitmap is written in
 * four formats, each into a folder that does not exist and then into one that does, and AVIF must
 * fail as unavailable rather than as a file error.
 */
#include "core/ConversionFailure.h"
#include "engines/image/ImageEngine.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::failureOf;

TEST(ImageWriteFailures, EveryWriterReportsWhatTheSystemRefused) {
    test::TempDir dir;
    image::Bitmap b(4, 4, image::SampleType::uint8, image::ColorModel::rgb, image::AlphaMode::none);
    std::fill(b.data(), b.data() + b.rowBytes() * 4, std::uint8_t{90});
    for (const FileFormat format : {FileFormat::jpg, FileFormat::png, FileFormat::heic, FileFormat::tiff}) {
        const std::string name = "x." + std::string(format.rawValue());
        // A file the system refuses fails with the system's own cause.
        const fs::path refused = dir / "missing" / name;
        EXPECT_EQ(failureOf([&] { ImageEngine::writeImage(b, format, refused, {}); }),
                  posixFailure(ENOENT, refused.string()))
            << name;
        // Same bitmap, format and file name as the refused write, so the missing folder is the one
        // thing that made that write fail.
        EXPECT_NO_THROW(ImageEngine::writeImage(b, format, dir / name, {})) << name;
    }
    const ConversionFailure f = failureOf([&] { ImageEngine::writeImage(b, FileFormat::avif, dir / "x.avif", {}); });
    EXPECT_EQ(f.kind(), ConversionFailure::Kind::unavailable);
    EXPECT_EQ(f.message(), "AVIF encoding is unavailable on this computer.");
}

}  // namespace
}  // namespace tamarindle
