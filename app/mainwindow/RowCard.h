#pragma once

#include <optional>
#include <vector>

#include <QLine>
#include <QWidget>

#include "app/mainwindow/LayoutPause.h"

namespace tamarindle {

// Rows one under the other on a rounded plate of the view's base colour, as
// an inset list draws them, with a faint divider between two rows that
// starts `dividerIndent` pixels in (past the rows' icons). The card draws the
// dividers itself: a list of many rows has no widget more than it needs.
class RowCard : public QWidget {
    Q_OBJECT

public:
    explicit RowCard(int dividerIndent, QWidget* parent = nullptr);

    // Shows these rows in this order and takes them as children. A row shown
    // before and left out now stays a hidden child: the caller deletes it or
    // gives it to another card.
    void setRows(const std::vector<QWidget*>& rows);
    const std::vector<QWidget*>& rows() const { return rows_; }
    // Shows the row at the index (0 to the number of rows) and takes it as a
    // child; the other rows stay where they are.
    void insertRow(int index, QWidget* row);
    // Stops showing the row at the index; it stays a hidden child, for the
    // caller to delete or give to another card.
    QWidget* takeRow(int index);
    // Until release(), the rows hold still and rows inserted wait hidden;
    // then they are shown and laid out in one go.
    void hold();
    void release();
    // The dividers as drawn now, top to bottom, in the card's coordinates.
    std::vector<QLine> dividers() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int dividerIndent_;
    std::vector<QWidget*> rows_;
    std::optional<LayoutPause> hold_;
    std::vector<QWidget*> waiting_;
};

}  // namespace tamarindle
