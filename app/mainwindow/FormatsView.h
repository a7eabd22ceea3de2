#pragma once

#include <QScrollArea>

#include "app/mainwindow/SectionToolbar.h"

class QLineEdit;
class QVBoxLayout;

namespace tamarindle {

class FormatRow;

// The Formats section: every format the program reads, by category, each row
// saying what it converts to and which tools take it; the search field it
// puts in the window's toolbar keeps the formats whose name holds the text.
// It only informs: nothing in it starts work.
class FormatsView : public QScrollArea, public SectionToolbar {
    Q_OBJECT

public:
    explicit FormatsView(QWidget* parent = nullptr);

    QLineEdit& searchField() const { return *search_; }
    // The headings and rows shown now, in order.
    QStringList shownHeadings() const;
    std::vector<FormatRow*> shownRows() const;

    std::vector<QWidget*> toolbarItems() const override;
    // Empties the search.
    void sectionShown() override;

private:
    void rebuild();

    QLineEdit* search_;
    QWidget* column_;
    QVBoxLayout* sections_;
};

}  // namespace tamarindle
