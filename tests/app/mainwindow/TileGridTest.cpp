/*
 * Checks how the tile grid divides its items into rows, how wide the tiles come out, and which
 * colours they are painted in. The row division and the colours are plain function calls, while
 * the widths are measured on a grid that is really shown.
 */
#include "app/mainwindow/TileGrid.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <gtest/gtest.h>

#include "app/mainwindow/TileButton.h"
#include "app/mainwindow/TileStyle.h"

namespace tamarindle {
namespace {

using Row = TileGrid::Row;

// A row lists its first item, its number of items and its fillers. Nine items in 4 columns give
// items 0 to 3, items 4 to 7, then item 8 with 3 fillers. Items and fillers together always equal
// the columns, and no items give no rows.
TEST(TileGrid, CutsItemsIntoFullRowsThenTheRestWithFillers) {
    const struct {
        std::size_t items, columns;
        std::vector<Row> rows;
    } cases[] = {
        {9, 4, {{0, 4, 0}, {4, 4, 0}, {8, 1, 3}}},
        {4, 4, {{0, 4, 0}}},
        {6, 4, {{0, 4, 0}, {4, 2, 2}}},
        {0, 4, {}},
        {3, 1, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " in " << c.columns);
        EXPECT_EQ(TileGrid::rows(c.items, c.columns), c.rows);
    }
}

TEST(TileGrid, EveryColumnIsEquallyWideWhateverTheTilesHint) {
    std::vector<QWidget*> tiles;
    for (const char* text : {"A", "A much longer title than the rest", "B", "C", "D", "E"}) {
        auto* tile = new TileButton;
        tile->contentLayout()->addWidget(new QLabel(text));
        tiles.push_back(tile);
    }
    TileGrid grid(tiles, 4, 10);
    grid.resize(476, grid.sizeHint().height());
    grid.show();
    QApplication::processEvents();
    // (476 - 3 × 10) / 4 = 111.5: every tile, the short row's too.
    for (QWidget* tile : tiles) EXPECT_NEAR(tile->width(), 111.5, 1) << tile;
    // Six tiles in 4 columns leave tiles 4 and 5 for the second row, which starts at the left edge
    // like the first.
    EXPECT_EQ(tiles[4]->y(), tiles[5]->y());
    EXPECT_GT(tiles[4]->y(), tiles[0]->y());
    EXPECT_EQ(tiles[4]->x(), tiles[0]->x());
}

TEST(TileStyle, FillAndBorderFollowPressAndHover) {
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(0, 100, 200));
    palette.setColor(QPalette::WindowText, Qt::black);
    const QColor accent(0, 100, 200);
    const auto alpha = [](const QColor& colour) { return colour.alphaF(); };
    // rgb() leaves out the alpha, so colour and opacity are checked separately.
    EXPECT_EQ(tileFill(palette, true, false).rgb(), accent.rgb());
    EXPECT_NEAR(alpha(tileFill(palette, true, true)), 0.22, 0.01);
    EXPECT_NEAR(alpha(tileFill(palette, false, true)), 0.1, 0.01);
    EXPECT_EQ(tileFill(palette, false, false).rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(alpha(tileFill(palette, false, false)), 0.055, 0.01);
    EXPECT_NEAR(alpha(tileBorder(palette, true)), 0.5, 0.01);
    EXPECT_EQ(alpha(tileBorder(palette, false)), 0);
    // Fading the border in from nothing keeps the accent's hue.
    EXPECT_EQ(blend(tileBorder(palette, false), tileBorder(palette, true), 0.5).rgb(), accent.rgb());
}

}  // namespace
}  // namespace tamarindle
