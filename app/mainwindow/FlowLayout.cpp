/*
 * Wraps items into rows with one routine, arrange(), which works on sizes alone. The height for a
 * width, the size hint and the final placement all reach it through arrangeItems(), so the height
 * promised for a width matches what setGeometry() lays out. The layout owns its items until
 * takeAt() hands them out.
 */
#include "app/mainwindow/FlowLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QWidget>

namespace tamarindle {

FlowLayout::Arrangement FlowLayout::arrange(std::optional<qreal> width, const std::vector<QSizeF>& sizes,
                                            qreal spacing) {
    const qreal available = width.value_or(std::numeric_limits<qreal>::infinity());
    Arrangement arrangement;
    arrangement.positions.reserve(sizes.size());
    qreal x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QSizeF& size : sizes) {
        // With width 100, spacing 4 and items 40, 50 and 30 wide, the second ends at 94; the third
        // would run from 98 to 128, so it starts a new row.
        if (x > 0 && x + size.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        arrangement.positions.emplace_back(x, y);
        x += size.width() + spacing;
        // x already counts the gap after this item, which is not part of the row's width.
        widest = std::max(widest, x - spacing);
        rowHeight = std::max(rowHeight, size.height());
    }
    arrangement.size = QSizeF(widest, y + rowHeight);
    return arrangement;
}

FlowLayout::FlowLayout(qreal spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    // The arithmetic in arrangeItems() and setGeometry() leaves margins out, so they have to be
    // zero.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

// value() gives null for an index out of range, which Qt's layout code takes as the end.
QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

FlowLayout::Arrangement FlowLayout::arrangeItems(std::optional<qreal> width) const {
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<std::size_t>(items_.size()));
    for (const QLayoutItem* item : items_) sizes.emplace_back(item->sizeHint());
    return arrange(width, sizes, spacing_);
}

int FlowLayout::heightForWidth(int width) const {
    // Rounded up, so that a fractional height does not cut the last row.
    return static_cast<int>(std::ceil(arrangeItems(static_cast<qreal>(width)).size.height()));
}

QSize FlowLayout::sizeHint() const { return arrangeItems(std::nullopt).size.toSize(); }

QSize FlowLayout::minimumSize() const {
    QSize widest;
    for (const QLayoutItem* item : items_) widest = widest.expandedTo(item->sizeHint());
    return widest;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const Arrangement arrangement = arrangeItems(static_cast<qreal>(rect.width()));
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const QPointF at = arrangement.positions[static_cast<std::size_t>(i)];
        items_[i]->setGeometry(
            QRect(rect.topLeft() + QPoint(qRound(at.x()), qRound(at.y())), items_[i]->sizeHint()));
    }
}

}  // namespace tamarindle
