/*
 * Plans the rows from the item count alone, then fills a grid layout with tiles and spacers from
 * that plan.
 */
#include "app/mainwindow/TileGrid.h"

#include <algorithm>
#include <cassert>

#include <QGridLayout>

namespace tamarindle {

std::vector<TileGrid::Row> TileGrid::rows(std::size_t itemCount, std::size_t columns) {
    // With zero columns, the loop below would never advance and never end.
    assert(columns >= 1);
    std::vector<Row> rows;
    // Seven items in three columns give {0, 3, 0}, {3, 3, 0} and {6, 1, 2}.
    for (std::size_t first = 0; first < itemCount; first += columns) {
        const std::size_t count = std::min(columns, itemCount - first);
        rows.push_back({first, count, columns - count});
    }
    return rows;
}

TileGrid::TileGrid(const std::vector<QWidget*>& tiles, int columns, int spacing, QWidget* parent)
    : QWidget(parent), columns_(columns) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(spacing);
    for (int column = 0; column < columns; ++column) grid->setColumnStretch(column, 1);
    const auto layout = rows(tiles.size(), static_cast<std::size_t>(columns));
    QWidget* previous = nullptr;
    for (std::size_t r = 0; r < layout.size(); ++r) {
        const Row& row = layout[r];
        for (std::size_t i = 0; i < row.count; ++i) {
            QWidget* tile = tiles[row.first + i];
            // Only the horizontal policy is replaced; the tile keeps its vertical one, so its
            // height still counts towards the row's.
            tile->setSizePolicy(QSizePolicy::Ignored, tile->sizePolicy().verticalPolicy());
            grid->addWidget(tile, static_cast<int>(r), static_cast<int>(i));
            // The order is chained pair by pair, so the first tile has nothing to link to.
            if (previous) setTabOrder(previous, tile);
            previous = tile;
        }
        for (std::size_t f = 0; f < row.fillers; ++f)
            grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Ignored, QSizePolicy::Minimum), static_cast<int>(r),
                          static_cast<int>(row.count + f));
    }
}

}  // namespace tamarindle
