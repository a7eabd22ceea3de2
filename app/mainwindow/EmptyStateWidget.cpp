/*
 * Builds the whole view once, in the constructor: symbol, title and description stacked between
 * two equal stretches, which hold the group in the vertical middle. The getters read back from the
 * labels, so no second copy of the texts is kept.
 */
#include "app/mainwindow/EmptyStateWidget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/mainwindow/Typography.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

constexpr int kSymbolSide = 44;

}  // namespace

EmptyStateWidget::EmptyStateWidget(std::string_view symbol, const QString& title, const QString& description,
                                   QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), description_(new QLabel(description)) {
    auto* icon = new QLabel;
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(symbolIcon(symbol, secondaryTextColour(palette())).pixmap(kSymbolSide, kSymbolSide));

    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setFont(scaledFont(font(), 1.45, QFont::Bold));

    description_->setTextFormat(Qt::PlainText);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    setSecondaryText(*description_);
    description_->setVisible(!description.isEmpty());

    // The labels were made without a parent; adding them to this widget's layout makes them its
    // children, deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(icon);
    // Comes on top of the layout's spacing of 8, so the symbol stands 12 above the title.
    layout->addSpacing(4);
    layout->addWidget(title_);
    layout->addWidget(description_);
    layout->addStretch(1);
}

QString EmptyStateWidget::title() const { return title_->text(); }

QString EmptyStateWidget::description() const { return description_->text(); }

}  // namespace tamarindle
