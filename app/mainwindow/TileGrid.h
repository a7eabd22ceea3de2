#pragma once

#include <cstddef>
#include <vector>

#include <QWidget>

class QGridLayout;

namespace tamarindle {

// A grid of a fixed number of columns in which every column is equally wide:
// a short last row keeps the full rows' column widths, with invisible fillers
// in its empty places.
class TileGrid : public QWidget {
    Q_OBJECT

public:
    // One row of the grid: items [first, first + count), then fillers.
    struct Row {
        std::size_t first;
        std::size_t count;
        std::size_t fillers;

        friend bool operator==(const Row&, const Row&) = default;
    };

    // The rows of `itemCount` items in `columns` columns (at least 1): full
    // rows, then the rest; no items give no rows.
    static std::vector<Row> rows(std::size_t itemCount, std::size_t columns);

    // Lays the tiles out in order, row by row, and takes them as children.
    // Tiles ignore their width hints: a grid column that a tile hints wider
    // would otherwise widen. Keyboard focus moves through them in row order.
    TileGrid(const std::vector<QWidget*>& tiles, int columns, int spacing, QWidget* parent = nullptr);

    int columns() const { return columns_; }

private:
    int columns_;
};

}  // namespace tamarindle
