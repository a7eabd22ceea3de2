#include "app/mainwindow/RowCard.h"

#include <algorithm>
#include <cmath>

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/mainwindow/LayoutPause.h"
#include "app/mainwindow/TileStyle.h"

namespace tamarindle {

namespace {

constexpr qreal kCornerRadius = 14;
constexpr int kRowInset = 14;
// The dividers are drawn in the gap between two rows.
constexpr int kDividerGap = 1;

}  // namespace

RowCard::RowCard(int dividerIndent, QWidget* parent) : QWidget(parent), dividerIndent_(dividerIndent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(kDividerGap);
}

void RowCard::setRows(const std::vector<QWidget*>& rows) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const LayoutPause pause(*layout);
    for (QWidget* row : rows_) {
        layout->removeWidget(row);
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) row->hide();
    }
    rows_ = rows;
    waiting_.clear();
    for (QWidget* row : rows_) {
        row->setContentsMargins(kRowInset, 0, kRowInset, 0);
        layout->addWidget(row);
        row->show();
    }
    setVisible(!rows_.empty());
}

void RowCard::insertRow(int index, QWidget* row) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const LayoutPause pause(*layout);
    row->setContentsMargins(kRowInset, 0, kRowInset, 0);
    layout->insertWidget(index, row);
    rows_.insert(rows_.begin() + index, row);
    // Shown here, in the pause, rather than on its own later; or, while the
    // card is held, with the others when it is released.
    if (hold_)
        waiting_.push_back(row);
    else
        row->show();
    setVisible(true);
}

void RowCard::hold() {
    if (!hold_) hold_.emplace(*layout());
}

void RowCard::release() {
    if (!hold_) return;
    for (QWidget* row : waiting_) row->show();
    waiting_.clear();
    hold_.reset();
}

QWidget* RowCard::takeRow(int index) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const LayoutPause pause(*layout);
    QWidget* row = rows_[static_cast<std::size_t>(index)];
    rows_.erase(rows_.begin() + index);
    layout->removeWidget(row);
    std::erase(waiting_, row);
    row->hide();
    setVisible(!rows_.empty());
    return row;
}

std::vector<QLine> RowCard::dividers() const {
    std::vector<QLine> lines;
    const QWidget* above = nullptr;
    for (const QWidget* row : rows_) {
        if (row->isHidden()) continue;  // waiting for the card's release
        if (above) {
            const int y = above->geometry().bottom() + 1;
            lines.emplace_back(dividerIndent_, y, width() - 1, y);
        }
        above = row;
    }
    return lines;
}

void RowCard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QColor base = palette().color(QPalette::Base);
    const QRect exposed = event->rect() & rect();
    // A row drawing itself again exposes a strip of a card that may be
    // thousands of pixels tall: away from the rounded ends, the strip is
    // filled as it is.
    const int corner = static_cast<int>(std::ceil(kCornerRadius));
    if (exposed.top() >= corner && exposed.bottom() < height() - corner) {
        painter.fillRect(exposed, base);
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(exposed);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(plate, base);
        painter.setClipping(false);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    // Each divider is filled as the area its line would cover, which draws
    // the same pixels at every scale: a long aliased line goes to the
    // painter as a span per pixel, which it hands to threads of its pool.
    const QColor divider = quaternary(palette(), 1.5);
    constexpr qreal half = kDividerGap / 2.0;
    for (const QLine& line : dividers())
        if (line.y1() >= exposed.top() && line.y1() <= exposed.bottom())
            painter.fillRect(QRectF(line.x1() - half, line.y1() - half, line.dx() + kDividerGap, kDividerGap), divider);
}

}  // namespace tamarindle
