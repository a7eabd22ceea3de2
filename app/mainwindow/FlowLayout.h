#pragma once

#include <optional>
#include <vector>

#include <QLayout>
#include <QPointF>
#include <QSizeF>

namespace tamarindle {

// Lays its items out left to right at their ideal sizes and wraps onto a new
// row when the next one would pass the width; `spacing` separates items in
// a row and the rows. An item that starts a row stays there even when it is
// wider than the width. Its height follows its width.
class FlowLayout : public QLayout {
    Q_OBJECT

public:
    struct Arrangement {
        // Each item's top-left corner, in order.
        std::vector<QPointF> positions;
        // The widest row and the height of all rows.
        QSizeF size;
    };

    // The arrangement of items of these ideal sizes within the width; none
    // means unbounded (one row).
    static Arrangement arrange(std::optional<qreal> width, const std::vector<QSizeF>& sizes, qreal spacing);

    explicit FlowLayout(qreal spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    qreal flowSpacing() const { return spacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // All items on one row.
    QSize sizeHint() const override;
    // The widest item.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    Arrangement arrangeItems(std::optional<qreal> width) const;

    qreal spacing_;
    QList<QLayoutItem*> items_;
};

}  // namespace tamarindle
