#pragma once

#include <vector>

#include <QVariantAnimation>
#include <QWidget>

namespace tamarindle {

// Pages shown one at a time, filling the slider. A change slides the new
// page in from the trailing edge and the old one out towards the leading
// edge, both fading, unless it is told not to move.
class PageSlider : public QWidget {
    Q_OBJECT

public:
    explicit PageSlider(QWidget* parent = nullptr);

    // Takes the page as a child; the first one added is shown.
    void addPage(QWidget* page);
    int current() const { return current_; }
    QWidget* page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
    // `forward` slides on a spring, back on an ease; `animate` false shows
    // the page at once.
    void showPage(int index, bool forward, bool animate);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(qreal progress);
    void settle();

    std::vector<QWidget*> pages_;
    int current_ = 0;
    int leaving_ = -1;
    QVariantAnimation animation_;
};

}  // namespace tamarindle
