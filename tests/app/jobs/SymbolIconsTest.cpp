/*
 * Checks that each symbol name given by formats, tools, wheel actions and panels has a usable SVG
 * in the resources. The names are gathered into one set, each drawing is rendered on its own
 * transparent image to measure it, and the result is copied with its name onto a sheet saved as a
 * screenshot. An invalid drawing ends the test before the sheet is saved.
 */
#include <set>
#include <string>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include "app/editor/panels/PanelSymbols.h"
#include "app/jobs/FormatVocabulary.h"
#include "app/jobs/ToolVocabulary.h"
#include "app/jobs/WheelAction.h"
#include "tests/support/Screenshot.h"

namespace tamarindle {
namespace {

// Names are shared between formats and tools, so the set keeps one of each; its sorted order also
// fixes the order on the sheet.
std::set<std::string> everySymbolName() {
    std::set<std::string> names;
    for (const FileFormat format : FileFormat::allCases()) {
        names.emplace(formatSymbolName(format));
        names.emplace(WheelAction::convert(format).symbolName());
    }
    for (const ToolKind tool : ToolKind::allCases()) {
        names.emplace(toolSymbolName(tool));
        names.emplace(WheelAction::tool(tool).symbolName());
    }
    for (const std::string_view name : panelSymbolNames) names.emplace(name);
    return names;
}

QString resourceOf(const std::string& name) {
    return QStringLiteral(":/icons/%1.svg").arg(QString::fromStdString(name));
}

int paintedPixels(const QImage& image) {
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0;
    return painted;
}

TEST(SymbolIcons, EverySymbolNameHasADrawingOnTheSameGrid) {
    const auto names = everySymbolName();
    constexpr int cell = 150, icon = 48, columns = 6;
    // Rounds up, so a part-filled last row still gets its space: 7 names need (7 + 5) / 6 = 2
    // rows.
    const int rows = static_cast<int>((names.size() + columns - 1) / columns);
    QImage sheet(columns * cell, rows * (icon + 48), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    int index = 0;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        QSvgRenderer renderer(resourceOf(name));
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 24, 24));
        QImage image(icon, icon, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        // Drawn, and not a filled square.
        const int painted = paintedPixels(image);
        // Of 48 * 48 = 2304 pixels, more than 115 and fewer than 1728 must be painted.
        EXPECT_GT(painted, icon * icon / 20);
        EXPECT_LT(painted, icon * icon * 3 / 4);

        // Index 7 lands in column 1 of row 1, at (150, 96).
        const QPoint origin((index % columns) * cell, (index / columns) * (icon + 48));
        sheetPainter.drawImage(origin + QPoint((cell - icon) / 2, 12), image);
        sheetPainter.drawText(QRect(origin + QPoint(4, icon + 16), QSize(cell - 8, 28)),
                              Qt::AlignHCenter | Qt::TextWrapAnywhere, QString::fromStdString(name));
        ++index;
    }
    sheetPainter.end();
    test::saveScreenshot(sheet, QStringLiteral("symbol-icons"));
}

}  // namespace
}  // namespace tamarindle
