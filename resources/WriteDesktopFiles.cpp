// Writes the files that make the program known to the desktop, under an
// output folder laid out like a prefix: share/applications/<id>.desktop, the
// icon share/icons/hicolor/scalable/apps/<id>.svg (the petal mark) and, when
// asked, the bus service file share/dbus-1/services/<id>.service. The build
// runs it for the staged program, `cmake --install` for the installed one.
//
//   write_desktop_files --program PATH --info APPLICATION-FOLDER --icon NAME-OR-PATH
//                       --output FOLDER [--bus-service]

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <string>

#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>

#include "app/shell/Brand.h"
#include "app/shell/PetalMark.h"
#include "platform/desktop/AtomicFile.h"
#include "platform/desktop/BundleInfo.h"
#include "platform/desktop/DesktopFiles.h"

namespace fs = std::filesystem;
using namespace tamarindle;

namespace {

void writeIcon(const fs::path& file) {
    constexpr int side = 256;
    QSvgGenerator generator;
    generator.setFileName(QString::fromStdString(file.native()));
    generator.setSize(QSize(side, side));
    generator.setViewBox(QRect(0, 0, side, side));
    generator.setTitle(QStringLiteral("Tamarindle"));
    QPainter painter(&generator);
    painter.setRenderHint(QPainter::Antialiasing);
    PetalMark::paint(painter, QRectF(0, 0, side, side), 0);
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, text, 0644);
}

int usage() {
    std::fprintf(stderr,
                 "usage: write_desktop_files --program PATH --info APPLICATION-FOLDER --icon NAME-OR-PATH "
                 "--output FOLDER [--bus-service]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Drawing needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    std::map<std::string, std::string> options;
    bool busService = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--bus-service")
            busService = true;
        else if (option.starts_with("--") && i + 1 < argc)
            options[option] = argv[++i];
        else
            return usage();
    }
    for (const char* required : {"--program", "--info", "--icon", "--output"})
        if (!options.contains(required)) return usage();

    try {
        const fs::path program = options["--program"];
        const fs::path share = fs::path(options["--output"]) / "share";
        const std::string id = desktopFiles::identifier;
        const BundleInfo info = BundleInfo::load(options["--info"]);
        write(share / "applications" / (id + ".desktop"),
              desktopFiles::applicationEntry({
                  .program = program,
                  .name = Brand::appName(info).toStdString(),
                  .comment = Brand::tagline().toStdString(),
                  .icon = options["--icon"],
                  .mimeTypes = desktopFiles::mimeTypes(),
              }));
        const fs::path icon = share / "icons/hicolor/scalable/apps" / (id + ".svg");
        fs::create_directories(icon.parent_path());
        writeIcon(icon);
        if (busService) write(share / "dbus-1/services" / (id + ".service"), desktopFiles::busService(program));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write_desktop_files: %s\n", error.what());
        return 1;
    }
    return 0;
}
