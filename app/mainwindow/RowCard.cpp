#include "app/mainwindow/RowCard.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/mainwindow/LayoutPause.h"
#include "app/mainwindow/TileStyle.h"

namespace tamarindle {

namespace {

constexpr qreal kCornerRadius = 14;
constexpr int kRowInset = 14;

QWidget* makeDivider(int indent) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette faint = line->palette();
    faint.setColor(QPalette::WindowText, quaternary(faint, 1.5));
    line->setPalette(faint);
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("divider"));
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(indent, 0, 0, 0);
    layout->addWidget(line);
    return holder;
}

}  // namespace

RowCard::RowCard(int dividerIndent, QWidget* parent) : QWidget(parent), dividerIndent_(dividerIndent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(0);
}

void RowCard::setRows(const std::vector<QWidget*>& rows) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        QWidget* widget = item->widget();
        delete item;
        if (widget && std::find(rows_.begin(), rows_.end(), widget) == rows_.end())
            delete widget;  // a divider
        else if (widget)
            widget->hide();
    }
    rows_ = rows;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QWidget* row = rows_[i];
        row->setContentsMargins(kRowInset, 0, kRowInset, 0);
        layout->addWidget(row);
        row->show();
        if (i + 1 < rows_.size()) layout->addWidget(makeDivider(dividerIndent_));
    }
    setVisible(!rows_.empty());
}

// Row i stands at item 2i of the layout and the divider below it, when
// another row follows, at item 2i + 1.
void RowCard::insertRow(int index, QWidget* row) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const LayoutPause pause(*layout);
    const int count = static_cast<int>(rows_.size());
    row->setContentsMargins(kRowInset, 0, kRowInset, 0);
    // Shown here, in the pause, rather than each on its own later.
    QWidget* divider = count == 0 ? nullptr : makeDivider(dividerIndent_);
    if (count == 0) {
        layout->addWidget(row);
    } else if (index < count) {
        layout->insertWidget(2 * index, divider);
        layout->insertWidget(2 * index, row);
    } else {
        layout->addWidget(divider);
        layout->addWidget(row);
    }
    rows_.insert(rows_.begin() + index, row);
    if (divider) divider->show();
    row->show();
    setVisible(true);
}

QWidget* RowCard::takeRow(int index) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const LayoutPause pause(*layout);
    const int count = static_cast<int>(rows_.size());
    QWidget* row = rows_[static_cast<std::size_t>(index)];
    rows_.erase(rows_.begin() + index);
    layout->removeWidget(row);
    row->hide();
    // The divider below the row, or above the last one.
    const int divider = index + 1 < count ? 2 * index : 2 * index - 1;
    if (count > 1) {
        QLayoutItem* item = layout->takeAt(divider);
        delete item->widget();
        delete item;
    }
    setVisible(!rows_.empty());
    return row;
}

void RowCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(plate, palette().color(QPalette::Base));
}

}  // namespace tamarindle
