/*
 * Builds one format's row from formatCatalog::row(): a fixed-width name, then up to two stacked
 * lines of chips. A line is a fixed-width caption beside a FlowLayout, so the chips start at the
 * same left edge from line to line, even after wrapping. FormatRow makes its contents once, in the
 * constructor, while Chip measures and paints its own capsule.
 */
#include "app/mainwindow/FormatRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/mainwindow/FlowLayout.h"
#include "app/mainwindow/FormatCatalog.h"
#include "app/mainwindow/TileStyle.h"
#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

constexpr int kChipHorizontalPadding = 7;
constexpr int kChipVerticalPadding = 2;
constexpr qreal kChipSpacing = 4;
constexpr int kNameWidth = 96;
constexpr int kLabelWidth = 72;

// The label, then the chips flowing beside it.
QLayout* makeChipRow(const QString& label, const QStringList& texts) {
    // Has no parent yet: addLayout() in the caller gives the layout its owner and its widgets
    // their parent.
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* caption = secondaryCaption(label);
    caption->setFixedWidth(kLabelWidth);
    row->addWidget(caption, 0, Qt::AlignTop);
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(kChipSpacing, chips);
    for (const QString& text : texts) flow->addWidget(new Chip(text));
    // The chips take all the width left beside the caption, and that width decides where they
    // wrap.
    chips->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(chips, 1);
    return row;
}

// The symbol and the name side by side, in a fixed width.
QWidget* makeName(const formatCatalog::Row& row) {
    auto* name = new QWidget;
    name->setFixedWidth(kNameWidth);
    auto* layout = new QHBoxLayout(name);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* text = new QLabel(row.name);
    text->setTextFormat(Qt::PlainText);
    text->setFont(textFont(text->font(), TextStyle::headline, QFont::DemiBold));
    // Measured after setFont(), so the symbol is as tall as a line of the headline text and grows
    // with it.
    const int side = QFontMetrics(text->font()).height();
    auto* symbol = new QLabel;
    symbol->setPixmap(symbolIcon(row.symbol, accent(symbol->palette(), 1)).pixmap(side, side));
    layout->addWidget(symbol);
    layout->addWidget(text);
    layout->addStretch(1);
    return name;
}

}  // namespace

Chip::Chip(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setFont(textFont(font(), TextStyle::caption, QFont::Medium));
    setAlignment(Qt::AlignCenter);
}

QSize Chip::sizeHint() const {
    const QFontMetrics metrics(font());
    // Text 30 wide and 14 high makes a chip of 30 + 2 × 7 = 44 by 14 + 2 × 2 = 18.
    return {metrics.horizontalAdvance(text()) + 2 * kChipHorizontalPadding,
            metrics.height() + 2 * kChipVerticalPadding};
}

// Equal to the ideal size, so a layout does not squeeze the text.
QSize Chip::minimumSizeHint() const { return sizeHint(); }

void Chip::paintEvent(QPaintEvent* event) {
    {
        // This painter must end with the block, because QLabel opens its own on the same widget
        // and only one may be active. The capsule comes first so that it lies under the text.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        const QRectF shape(rect());
        capsule.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
        painter.fillPath(capsule, quaternary(palette(), 1.4));
    }
    QLabel::paintEvent(event);
}

FormatRow::FormatRow(FileFormat format, QWidget* parent) : QWidget(parent), format_(format) {
    const formatCatalog::Row row = formatCatalog::row(format);
    setAccessibleName(row.accessibleText());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(14);
    layout->addWidget(makeName(row), 0, Qt::AlignTop);
    auto* details = new QVBoxLayout;
    details->setSpacing(6);
    if (row.conversions.isEmpty())
        details->addWidget(secondaryCaption(tr("Input only for tools")));
    else
        details->addLayout(makeChipRow(tr("Converts to"), row.conversions));
    // With no tools the whole line is left out, caption included.
    if (!row.tools.isEmpty()) details->addLayout(makeChipRow(tr("Tools"), row.tools));
    layout->addLayout(details, 1);
}

}  // namespace tamarindle
