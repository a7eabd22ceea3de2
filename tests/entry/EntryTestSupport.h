#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/FileFormat.h"
#include "tests/BuildPaths.h"
#include "tests/engines/document/DocumentFixtures.h"
#include "tests/engines/media/MediaTestSupport.h"
#include "tests/support/TempDir.h"

// What the entry points' tests share: small samples of every format made at
// test time, and checks of outputs by independent tools.
namespace tamarindle::test {

inline void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, hidden ones included.
inline std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Whether a staging folder of a run is left in the folder.
inline bool hasStagingFolder(const fs::path& folder) {
    for (const auto& name : namesIn(folder))
        if (name.starts_with(".tamarindle-")) return true;
    return false;
}

// An image written by ImageMagick from its input words (HEIC and AVIF
// through heif-enc, WebP through cwebp).
inline void makeImage(const fs::path& path, const std::string& input = "-size 64x48 gradient:red-blue") {
    const std::string extension = path.extension().string();
    if (extension == ".heic" || extension == ".avif" || extension == ".webp") {
        const fs::path png = path.parent_path() / (path.stem().string() + "-source.png");
        mustRun("convert " + input + " PNG24:" + quoted(png));
        if (extension == ".webp")
            mustRun("cwebp -quiet -q 80 " + quoted(png) + " -o " + quoted(path));
        else
            mustRun(std::string("heif-enc ") + (extension == ".avif" ? "-A " : "") + "-q 80 " + quoted(png) + " -o " +
                    quoted(path));
        fs::remove(png);
        return;
    }
    mustRun("convert " + input + " " + quoted(path));
}

// Writes a small sample of the format at `path`: an image, a two-page PDF, a
// text, a one-second clip, an archive holding "hello.txt" (the RAR sample,
// one of the kept fixtures, holds "test.bin").
inline void makeSample(const fs::path& path, FileFormat format) {
    switch (format) {
    case FileFormat::svg:
        writeText(path, "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>"
                        "<rect width='64' height='48' fill='#3366cc'/></svg>");
        return;
    case FileFormat::pdf: makePdf(path, {{"First page of the sample"}, {"Second page of the sample"}}); return;
    case FileFormat::txt: writeText(path, "A short text to convert.\n"); return;
    case FileFormat::docx: return;
    case FileFormat::mp3: case FileFormat::m4a: case FileFormat::wav: case FileFormat::aiff: case FileFormat::flac:
        makeClip(path, {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2"});
        return;
    case FileFormat::webm:
        makeClip(path, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
                        "sine=duration=1", "-c:v", "libvpx", "-c:a", "libopus", "-shortest"});
        return;
    case FileFormat::mp4: case FileFormat::mov: case FileFormat::m4v: case FileFormat::mkv:
        makeClip(path, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
                        "sine=duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
        return;
    case FileFormat::gif: makeClip(path, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1"}); return;
    case FileFormat::rar: fs::copy_file(TAMARINDLE_SOURCE_DIR "/tests/fixtures/rar/rar5_compressed.rar", path); return;
    case FileFormat::zip: case FileFormat::tar: case FileFormat::gzip: case FileFormat::sevenZip:
    case FileFormat::xz: case FileFormat::bzip2: {
        const fs::path content = path.parent_path() / (path.filename().string() + "-content");
        fs::create_directories(content);
        writeText(content / "hello.txt", "Hello from the archive.\n");
        if (format == FileFormat::sevenZip)
            mustRun("cd " + quoted(content) + " && 7z a -bd " + quoted(path) + " hello.txt");
        else
            mustRun("bsdtar -a -cf " + quoted(path) + " -C " + quoted(content) + " hello.txt");
        fs::remove_all(content);
        return;
    }
    default: makeImage(path); return;
    }
}

// The name of a sample of the format: "sample." and an extension of the
// format (the compressed archives keep their tar layout).
inline std::string sampleName(FileFormat format) {
    switch (format) {
    case FileFormat::gzip: return "sample.tar.gz";
    case FileFormat::xz: return "sample.tar.xz";
    case FileFormat::bzip2: return "sample.tar.bz2";
    default: return "sample." + std::string(format.rawValue());
    }
}

// What ffprobe calls the container of an audio or video format.
inline std::string containerName(FileFormat format) {
    switch (format) {
    case FileFormat::mp3: return "mp3";
    case FileFormat::wav: return "wav";
    case FileFormat::flac: return "flac";
    case FileFormat::aiff: return "aiff";
    case FileFormat::mkv: return "matroska,webm";
    case FileFormat::gif: return "gif";
    default: return "mov,mp4,m4a,3gp,3g2,mj2";
    }
}

inline std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Checks one output file of the target format with a tool that reads it.
inline void expectReadableAs(const fs::path& file, FileFormat target, const TempDir& dir) {
    SCOPED_TRACE(file.string());
    switch (target) {
    case FileFormat::jpg: case FileFormat::png: case FileFormat::webp: case FileFormat::tiff: {
        const std::string magick = target == FileFormat::jpg ? "JPEG" : target.displayName();
        EXPECT_EQ(firstLine(commandOutput("identify -format '%m\\n' " + quoted(file), dir)), magick);
        return;
    }
    case FileFormat::heic:
        EXPECT_NE(commandOutput("heif-info " + quoted(file), dir).find("image: "), std::string::npos);
        return;
    case FileFormat::pdf:
        EXPECT_NE(commandOutput("pdfinfo " + quoted(file), dir).find("Pages:"), std::string::npos);
        return;
    case FileFormat::txt: EXPECT_FALSE(readFile(file).empty()); return;
    case FileFormat::docx: {
        // A private profile lets conversions run side by side.
        const fs::path out = dir / "docx-check";
        const std::string profile = "file://" + (dir / "office-profile").string();
        ASSERT_EQ(runShell("cd " + quoted(dir.path()) + " && HOME=" + quoted(dir.path()) +
                           " soffice --headless --norestore -env:UserInstallation=" + profile +
                           " --convert-to pdf --outdir " + quoted(out) + " " + quoted(file) + " > /dev/null 2>&1"),
                  0);
        EXPECT_NE(commandOutput("pdfinfo " + quoted(out / (file.stem().string() + ".pdf")), dir).find("Pages:"),
                  std::string::npos);
        return;
    }
    case FileFormat::zip: case FileFormat::tar: case FileFormat::gzip: case FileFormat::rar: {
        const std::string listing = commandOutput("bsdtar -tf " + quoted(file), dir);
        EXPECT_TRUE(listing.find("hello.txt") != std::string::npos || listing.find("test.bin") != std::string::npos)
            << listing;
        return;
    }
    default:
        EXPECT_EQ(firstLine(commandOutput(
                      "ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 " + quoted(file), dir)),
                  containerName(target));
        return;
    }
}

}  // namespace tamarindle::test
