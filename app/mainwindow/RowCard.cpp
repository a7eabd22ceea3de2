#include "app/mainwindow/RowCard.h"

#include <algorithm>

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
    // Shown here, in the pause, rather than on its own later.
    row->show();
    setVisible(true);
}

QWidget* RowCard::takeRow(int index) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const LayoutPause pause(*layout);
    QWidget* row = rows_[static_cast<std::size_t>(index)];
    rows_.erase(rows_.begin() + index);
    layout->removeWidget(row);
    row->hide();
    setVisible(!rows_.empty());
    return row;
}

std::vector<QLine> RowCard::dividers() const {
    std::vector<QLine> lines;
    for (std::size_t i = 0; i + 1 < rows_.size(); ++i) {
        const int y = rows_[i]->geometry().bottom() + 1;
        lines.emplace_back(dividerIndent_, y, width() - 1, y);
    }
    return lines;
}

void RowCard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(plate, palette().color(QPalette::Base));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(quaternary(palette(), 1.5), kDividerGap));
    for (const QLine& line : dividers())
        if (line.y1() >= event->rect().top() && line.y1() <= event->rect().bottom()) painter.drawLine(line);
}

}  // namespace tamarindle
