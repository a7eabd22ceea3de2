// The desktop entries the build writes for the staged program and
// `cmake --install` for the installed one.

#include <QDBusConnectionInterface>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include "core/FileUrl.h"
#include "platform/desktop/ApplicationService.h"
#include "tests/BuildPaths.h"
#include "tests/app/shell/ProgramRun.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::kProgram;
using test::kStagedEntry;
using test::readFile;
using test::runShell;

// The value of a key of the [Desktop Entry] group, as written.
std::string entryValue(const std::string& entry, const std::string& key) {
    // The leading newline ties the key to the start of a line, so "Exec" cannot match inside
    // "TryExec=". The first match in the text counts, whichever group it stands in.
    const auto start = entry.find("\n" + key + "=");
    // A missing key reads the same as one with an empty value.
    if (start == std::string::npos) return {};
    // The 2 covers the newline and the equals sign: for "Icon" the value begins 6 characters after
    // the match.
    const auto value = start + key.size() + 2;
    // On a last line with no newline, find gives npos; the count is then larger than what remains,
    // and substr stops at the end of the text.
    return entry.substr(value, entry.find('\n', value) - value);
}

bool validates(const fs::path& entry) { return runShell("desktop-file-validate '" + entry.string() + "'") == 0; }

TEST(DesktopEntry, TheStagedOneStartsTheStagedProgram) {
    ASSERT_TRUE(validates(kStagedEntry));
    const std::string entry = readFile(kStagedEntry);
    // The quotes belong to the expected value, and %F stands for the list of files the desktop
    // passes.
    EXPECT_EQ(entryValue(entry, "Exec"), "\"" + kProgram.native() + "\" %F");
    const fs::path icon = entryValue(entry, "Icon");
    // A path, not a theme name, so the renderer below can load the file directly.
    EXPECT_TRUE(icon.is_absolute());

    // The icon is the petal mark, drawn.
    QSvgRenderer renderer(QString::fromStdString(icon.native()));
    ASSERT_TRUE(renderer.isValid());
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corner check below needs a known clear ground.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Without bounds the drawing fills the whole image, so the points checked below are places on
    // a 128 by 128 square.
    renderer.render(&painter);
    // Painting has to be finished before the pixels are read.
    painter.end();
    // The centre and a point well to its right must be opaque and the corner clear, so neither a
    // blank drawing nor a filled square passes.
    EXPECT_EQ(qAlpha(image.pixel(64, 64)), 255);
    EXPECT_EQ(qAlpha(image.pixel(100, 64)), 255);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    test::saveScreenshot(image, QStringLiteral("program-icon"));
}

TEST(DesktopEntry, OpensEveryFormatByItsMimeType) {
    // The added semicolon lets the first type be found between two semicolons like the others.
    // Searching for ";image/svg+xml;" then cannot be satisfied by "image/svg+xml-compressed".
    const std::string mimeTypes = ";" + entryValue(readFile(kStagedEntry), "MimeType");
    // What Debian's shared MIME database calls each extension and alias
    // (it knows no ".heics", ".gzip" or ".bzip2"), and the archive name the
    // program writes.
    const std::pair<const char*, const char*> rows[] = {
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"jpe", "image/jpeg"},
        {"png", "image/png"},
        {"webp", "image/webp"},
        {"heic", "image/heif"},
        {"heif", "image/heif"},
        {"hif", "image/heif"},
        {"avif", "image/avif"},
        {"bmp", "image/bmp"},
        {"tiff", "image/tiff"},
        {"tif", "image/tiff"},
        {"svg", "image/svg+xml"},
        {"svgz", "image/svg+xml-compressed"},
        {"pdf", "application/pdf"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"txt", "text/plain"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"wav", "audio/x-wav"},
        {"aiff", "audio/x-aiff"},
        {"aif", "audio/x-aiff"},
        {"aifc", "audio/x-aifc"},
        {"flac", "audio/flac"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"mov", "video/quicktime"},
        {"mkv", "video/x-matroska"},
        {"webm", "video/webm"},
        {"gif", "image/gif"},
        {"zip", "application/zip"},
        {"tar", "application/x-tar"},
        {"gz", "application/gzip"},
        {"tgz", "application/x-compressed-tar"},
        {"tar.gz", "application/x-compressed-tar"},
        {"7z", "application/x-7z-compressed"},
        {"xz", "application/x-xz"},
        {"txz", "application/x-xz-compressed-tar"},
        {"bz2", "application/x-bzip"},
        {"tbz", "application/x-bzip-compressed-tar"},
        {"tbz2", "application/x-bzip-compressed-tar"},
        {"rar", "application/vnd.rar"},
    };
    for (const auto& [extension, type] : rows)
        EXPECT_NE(mimeTypes.find(";" + std::string(type) + ";"), std::string::npos) << extension << " " << type;
}

TEST(DesktopEntry, InstallingWritesItsOwnForThePrefix) {
    test::TempDir root;
    // The space puts the quoting to the test in the shell command, the desktop entry and the D-Bus
    // service file.
    const std::string prefix = "/opt/Tama rindle";
    // DESTDIR only moves where the files land; the paths written inside them are still expected to
    // begin with the prefix alone.
    ASSERT_EQ(runShell("DESTDIR='" + root.path().string() + "' cmake --install '" TAMARINDLE_BINARY_DIR
                       "' --prefix '" + prefix + "' >/dev/null"),
              0);
    // Joined as strings because the prefix is absolute: the path operator / would drop the
    // temporary folder and give "/opt/Tama rindle".
    const fs::path installed = root.path().string() + prefix;
    const fs::path entryFile = installed / "share/applications/com.tamarindle.Tamarindle.desktop";
    ASSERT_TRUE(validates(entryFile));
    const std::string entry = readFile(entryFile);
    EXPECT_EQ(entryValue(entry, "Exec"), "\"" + prefix + "/lib/tamarindle/bin/tamarindle\" %F");
    // Unlike the staged entry, this one names its icon for the theme to look up, and the file
    // checked below is the one that name leads to.
    EXPECT_EQ(entryValue(entry, "Icon"), "com.tamarindle.Tamarindle");
    EXPECT_EQ(entryValue(entry, "MimeType"), entryValue(readFile(kStagedEntry), "MimeType"));
    EXPECT_TRUE(fs::is_regular_file(installed / "share/icons/hicolor/scalable/apps/com.tamarindle.Tamarindle.svg"));
    EXPECT_EQ(readFile(installed / "share/dbus-1/services/com.tamarindle.Tamarindle.service"),
              "[D-BUS Service]\nName=com.tamarindle.Tamarindle\nExec='" + prefix + "/lib/tamarindle/bin/tamarindle'\n");
    // The link is relative to its own folder, so it holds under the temporary root as well as at
    // the real prefix.
    EXPECT_EQ(fs::read_symlink(installed / "bin/tamarindle"), "../lib/tamarindle/bin/tamarindle");

    // The installed program, started through the link as a shell finds it,
    // hands its file over to the running one: its launcher found the desktop
    // program it installed beside it.
    std::vector<FileUrl> opened;
    // This test process plays the running program; the handler stores what it is given in the
    // vector declared before it, which therefore outlives it.
    ApplicationService running;
    running.setHandlers(
        {.activate = {}, .open = [&](const std::vector<FileUrl>& files, const ActivationToken&) { opened = files; }});
    // The name must be held here before the installed program starts, or there would be no one to
    // hand the file to.
    ASSERT_EQ(running.start(QDBusConnection::sessionBus(), {}).outcome, ApplicationService::Start::Outcome::primary);
    const test::Finished started =
        test::runToEnd(QString::fromStdString((installed / "bin/tamarindle").native()), {"/tmp/a.png"});
    // The session bus connection outlives the service object, so the name is given up explicitly
    // and does not stay with this process.
    QDBusConnection::sessionBus().interface()->unregisterService(ApplicationService::busName);
    EXPECT_EQ(started.status, 0) << started.errors.toStdString();
    EXPECT_EQ(opened, std::vector<FileUrl>{FileUrl("/tmp/a.png")});
}

}  // namespace
}  // namespace tamarindle
