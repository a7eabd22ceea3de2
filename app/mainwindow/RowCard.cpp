#include "app/mainwindow/RowCard.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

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

void RowCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(plate, palette().color(QPalette::Base));
}

}  // namespace tamarindle
