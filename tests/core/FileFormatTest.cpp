/*
 * Holds FileFormat to tables written out by hand: its order, texts and predicates, how raw values
 * and file names are read, and which formats each source converts to. The tables name formats by
 * raw value, and two small helpers translate between that text and FileFormat. Loops over
 * allCases() then check rules that hold across formats, such as an extension reading back as its
 * own format. The tests share no state, so a new format means a new row in both full tables, at
 * the same place as in the declaration for the first one.
 */
#include "core/FileFormat.h"
#include "core/FileUrl.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// Joins raw values with single spaces in the order given, so comparing the text also checks the
// order. An empty list gives an empty text, which is how the table below writes docx, a source
// with no targets.
std::string rawValues(const std::vector<FileFormat>& formats) {
    std::string text;
    for (const auto format : formats) {
        if (!text.empty()) text += ' ';
        text += format.rawValue();
    }
    return text;
}

// value() throws on an unknown raw value, so a misspelt entry in a table fails its test instead of
// being passed over.
FileFormat format(const char* rawValue) { return FileFormat::fromRawValue(rawValue).value(); }

// A format moved or inserted in the middle would shift the index of those after it, and stored
// codes would then mean another format. svg is last for that order's sake, although its category
// is Images. The columns are independent of each other: gif is in Video but isVideo() is false,
// and avif and bmp are raster images but not still images.
TEST(FileFormat, CasesKeepTheirStoredOrderTextsAndPredicates) {
    struct Row {
        const char* rawValue;
        const char* extension;
        const char* displayName;
        const char* category;
        bool still, raster, video;
    };
    // In declaration order: the index is stored in job action codes.
    const Row rows[] = {
        {"jpg", "jpg", "JPG", "Images", true, true, false},
        {"png", "png", "PNG", "Images", true, true, false},
        {"webp", "webp", "WEBP", "Images", true, true, false},
        {"heic", "heic", "HEIC", "Images", true, true, false},
        {"avif", "avif", "AVIF", "Images", false, true, false},
        {"bmp", "bmp", "BMP", "Images", false, true, false},
        {"tiff", "tiff", "TIFF", "Images", true, true, false},
        {"pdf", "pdf", "PDF", "Documents", false, false, false},
        {"docx", "docx", "DOCX", "Documents", false, false, false},
        {"txt", "txt", "TXT", "Documents", false, false, false},
        {"mp3", "mp3", "MP3", "Audio", false, false, false},
        {"m4a", "m4a", "M4A", "Audio", false, false, false},
        {"wav", "wav", "WAV", "Audio", false, false, false},
        {"aiff", "aiff", "AIFF", "Audio", false, false, false},
        {"flac", "flac", "FLAC", "Audio", false, false, false},
        {"mp4", "mp4", "MP4", "Video", false, false, true},
        {"mov", "mov", "MOV", "Video", false, false, true},
        {"m4v", "m4v", "M4V", "Video", false, false, true},
        {"mkv", "mkv", "MKV", "Video", false, false, true},
        {"webm", "webm", "WEBM", "Video", false, false, true},
        {"gif", "gif", "GIF", "Video", false, false, false},
        {"zip", "zip", "ZIP", "Archives", false, false, false},
        {"tar", "tar", "TAR", "Archives", false, false, false},
        {"gzip", "tar.gz", "GZIP", "Archives", false, false, false},
        {"7z", "7z", "7Z", "Archives", false, false, false},
        {"xz", "xz", "XZ", "Archives", false, false, false},
        {"bz2", "bz2", "BZ2", "Archives", false, false, false},
        {"rar", "rar", "RAR", "Archives", false, false, false},
        {"svg", "svg", "SVG", "Images", false, false, false},
    };
    const auto& all = FileFormat::allCases();
    // Has to stop the test here: the loop runs to all.size() and would read past the end of rows
    // if there were more formats than rows.
    ASSERT_EQ(std::size(rows), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = rows[i];
        const FileFormat f = all[i];
        SCOPED_TRACE(row.rawValue);
        EXPECT_EQ(f.index(), i);
        EXPECT_EQ(f.rawValue(), row.rawValue);
        // fromRawValue gives an optional, and an empty one compares unequal to any format, so this
        // also fails if the text isn't known.
        EXPECT_EQ(FileFormat::fromRawValue(row.rawValue), f);
        EXPECT_EQ(f.fileExtension(), row.extension);
        EXPECT_EQ(f.displayName(), row.displayName);
        EXPECT_EQ(f.category(), row.category);
        EXPECT_EQ(f.isStillImage(), row.still);
        EXPECT_EQ(f.isRasterImage(), row.raster);
        EXPECT_EQ(f.isVideo(), row.video);
    }
    // These two constants are spelt differently from their raw values, 7z and bz2, so their places
    // are checked by name as well: rows 24 and 26, counted from 0.
    EXPECT_EQ(all[24], FileFormat::sevenZip);
    EXPECT_EQ(all[26], FileFormat::bzip2);
}

// Other spellings are left to fromFileName. Rejected here are another case, an alias such as jpeg,
// gzip's own file extension tar.gz, the names of constants, a leading space and the empty text.
TEST(FileFormat, RawValuesMatchExactly) {
    for (const char* text : {"JPG", "jpeg", "tar.gz", "gz", "sevenZip", "bzip2", " jpg", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FileFormat::fromRawValue(text), std::nullopt);
    }
}

// What follows the last dot decides, whatever its case. data.tar.gz is read by gz and
// backup.tar.bz2 by bz2, while photo.jpg. ends in an empty extension and has no format. A name
// that is all extension counts too: .svg is an svg, although std::filesystem sees no extension
// there.
TEST(FileFormat, FormatOfAFileNameFollowsItsLastExtension) {
    struct Case {
        const char* name;
        const char* expected;  // empty: none
    };
    const Case cases[] = {
        {"IMG_0001.JPEG", "jpg"}, {"a.jpe", "jpg"},          {"scan.tif", "tiff"},    {"drawing.svgz", "svg"},
        {"clip.HEICS", "heic"},   {"b.heif", "heic"},        {"c.hif", "heic"},       {"song.aifc", "aiff"},
        {"song.aif", "aiff"},     {"data.tgz", "gzip"},      {"data.tar.gz", "gzip"}, {"data.gz", "gzip"},
        {"data.gzip", "gzip"},    {"data.tbz2", "bz2"},      {"data.tbz", "bz2"},     {"data.bzip2", "bz2"},
        {"data.bz2", "bz2"},      {"backup.tar.bz2", "bz2"}, {"backup.tar.xz", "xz"}, {"data.txz", "xz"},
        {"archive.tar", "tar"},   {"x.7Z", "7z"},            {"Movie.MKV", "mkv"},    {".svg", "svg"},
        {"no-extension", ""},     {"movie.avi", ""},         {"trailing.", ""},       {"photo.jpg.", ""},
        {"weird.j\xC3\xA9g", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = FileFormat::fromFileName(c.name);
        // An empty result becomes an empty text, so that a row with no format goes through the
        // same comparison as the others.
        EXPECT_EQ(found ? std::string(found->rawValue()) : std::string(), c.expected);
    }
    // The dot in Fotos.d or photos.d belongs to a folder and must not be taken for the start of an
    // extension, so README has no format.
    EXPECT_EQ(FileFormat::fromUrl(FileUrl("/home/ana/Fotos.d/IMG.JPG")), FileFormat::jpg);
    EXPECT_EQ(FileFormat::fromUrl(FileUrl("/home/ana/photos.d/README")), std::nullopt);
    // Only the name counts: nothing on disk is read.
    EXPECT_EQ(FileFormat::fromUrl(FileUrl("/nonexistent/folder/clip.mov")), FileFormat::mov);
}

// gzip lists gz but not tar.gz, since names are read by their last extension alone.
TEST(FileFormat, ExtensionsAreTheNamesThatReadAsTheFormat) {
    EXPECT_EQ(FileFormat(FileFormat::gzip).extensions(), (std::vector<std::string_view>{"gzip", "gz", "tgz"}));
    EXPECT_EQ(FileFormat(FileFormat::bzip2).extensions(),
              (std::vector<std::string_view>{"bz2", "tbz", "tbz2", "bzip2"}));
    EXPECT_EQ(FileFormat(FileFormat::pdf).extensions(), (std::vector<std::string_view>{"pdf"}));
    // Reading each listed extension back also shows that no two formats claim the same one: the
    // second would get the first one's format here.
    for (const FileFormat format : FileFormat::allCases())
        for (const auto extension : format.extensions()) {
            SCOPED_TRACE(extension);
            EXPECT_EQ(FileFormat::fromFileName("a." + std::string(extension)), format);
        }
}

// The order of the targets is part of what is checked: the same formats in another order fail.
TEST(FileFormat, ConversionTargetsOfEverySource) {
    const std::pair<const char*, const char*> table[] = {
        {"jpg", "png webp heic tiff pdf docx"},  {"png", "jpg webp heic tiff pdf docx"},
        {"webp", "jpg png heic tiff pdf"},       {"heic", "jpg png webp tiff pdf"},
        {"avif", "jpg png webp heic tiff pdf"},  {"bmp", "jpg png webp heic tiff pdf"},
        {"tiff", "jpg png webp heic pdf"},       {"pdf", "docx jpg png txt"},
        {"docx", ""},                            {"txt", "pdf jpg png"},
        {"mp3", "m4a wav flac aiff"},            {"m4a", "mp3 wav flac aiff"},
        {"wav", "mp3 m4a flac aiff"},            {"aiff", "mp3 m4a wav flac"},
        {"flac", "mp3 m4a wav aiff"},            {"mp4", "mov mkv gif mp3 m4a"},
        {"mov", "mp4 mkv gif mp3 m4a"},          {"m4v", "mp4 mov mkv gif mp3 m4a"},
        {"mkv", "mp4 mov gif mp3 m4a"},          {"webm", "mp4 mov mkv gif mp3 m4a"},
        {"gif", "mp4 mov mkv"},                  {"zip", "tar gzip rar"},
        {"tar", "zip gzip rar"},                 {"gzip", "zip tar rar"},
        {"7z", "zip tar gzip"},                  {"xz", "zip tar gzip"},
        {"bz2", "zip tar gzip"},                 {"rar", "zip tar gzip"},
        {"svg", "jpg png webp heic tiff pdf"},
    };
    // A format added without a row in this table is caught here, since the loop below goes through
    // the table and would not miss it.
    ASSERT_EQ(std::size(table), FileFormat::count);
    for (const auto& [source, targets] : table) {
        SCOPED_TRACE(source);
        EXPECT_EQ(rawValues(format(source).conversionTargets()), targets);
    }
    // Read-only formats are never offered as a target.
    for (const auto source : FileFormat::allCases())
        for (const auto target : source.conversionTargets()) {
            // Both checks follow from the table as it stands. They still hold the rules if a row
            // and the code behind it are changed together.
            EXPECT_NE(target, source);
            for (const char* readOnly : {"avif", "bmp", "svg", "m4v", "webm", "7z", "xz", "bz2"})
                EXPECT_NE(target, format(readOnly)) << source.rawValue();
        }
}

}  // namespace
}  // namespace tamarindle
