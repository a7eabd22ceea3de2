/*
 * Shows the catalog as headings and cards in a scroll area and replaces them all whenever the
 * search text changes. The constructor makes the lasting frame; rebuild() empties sections_ and
 * refills it from the text in search_. shownHeadings() and shownRows() look through the live
 * widgets, so they need no list kept in step.
 */
#include "app/mainwindow/FormatsView.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/mainwindow/CentredColumn.h"
#include "app/mainwindow/FormatCatalog.h"
#include "app/mainwindow/FormatRow.h"
#include "app/mainwindow/RowCard.h"
#include "app/mainwindow/SearchField.h"
#include "app/mainwindow/Typography.h"

namespace tamarindle {

FormatsView::FormatsView(QWidget* parent)
    : QScrollArea(parent), search_(makeSearchField(tr("Search formats"))), column_(new QWidget) {
    // Makes the content follow the viewport's width, so the chips wrap to it; there is no sideways
    // scroll bar.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    search_->setObjectName(QStringLiteral("searchFormats"));

    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(0);
    sections_ = new QVBoxLayout;
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(8);
    layout->addLayout(sections_);
    layout->addStretch(1);
    setWidget(centredColumn(column_, maximumSectionWidth));

    connect(search_, &QLineEdit::textChanged, this, &FormatsView::rebuild);
    // The signal comes only with a change of text, so the first filling is asked for here.
    rebuild();
}

void FormatsView::rebuild() {
    while (QLayoutItem* item = sections_->takeAt(0)) {
        // takeAt() only unhooks the item, so its widget is deleted separately; a spacer has none,
        // and deleting null does nothing. Deleting at once, not later, keeps old rows out of
        // findChildren().
        delete item->widget();
        delete item;
    }
    bool first = true;
    for (const auto& section : formatCatalog::sections(search_->text())) {
        if (!first) sections_->addSpacing(16);
        first = false;
        auto* heading = new QLabel(formatCatalog::displayName(section.category));
        heading->setObjectName(QStringLiteral("categoryHeading"));
        heading->setFont(textFont(font(), TextStyle::headline));
        heading->setContentsMargins(4, 0, 0, 0);
        sections_->addWidget(heading);
        auto* card = new RowCard(14);
        std::vector<QWidget*> rows;
        for (const FileFormat format : section.formats) rows.push_back(new FormatRow(format));
        card->setRows(rows);
        sections_->addWidget(card);
    }
}

QStringList FormatsView::shownHeadings() const {
    QStringList headings;
    for (const QLabel* heading : column_->findChildren<QLabel*>(QStringLiteral("categoryHeading")))
        headings += heading->text();
    return headings;
}

std::vector<FormatRow*> FormatsView::shownRows() const {
    std::vector<FormatRow*> rows;
    for (FormatRow* row : column_->findChildren<FormatRow*>()) rows.push_back(row);
    return rows;
}

std::vector<QWidget*> FormatsView::toolbarItems() const { return {search_}; }

// Clearing a text emits textChanged, which runs rebuild(); an empty field stays as it is.
void FormatsView::sectionShown() { search_->clear(); }

}  // namespace tamarindle
