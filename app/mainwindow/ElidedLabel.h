#pragma once

#include <QLabel>

namespace tamarindle {

// One line of plain text, shortened in the middle ("IMG_20…final.jpg") to the
// width it is given; text() keeps the whole of it.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QString fullText() const { return full_; }
    void setFullText(const QString& text);
    // What fits the label's width now.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString full_;
};

}  // namespace tamarindle
