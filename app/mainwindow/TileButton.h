#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

class QBoxLayout;

namespace tamarindle {

// A clickable card: its content on a rounded, tinted background that reacts
// to the pointer (a short fade in and out) and to pressing (at once). The
// action picker's tiles, the Tools section's tools and Home's download card
// are all tiles. The content takes no mouse events of its own, so the whole
// rectangle clicks; Space and Return click the focused tile.
class TileButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit TileButton(QWidget* parent = nullptr);

    // Where the content goes: a box inside the tile's 10-pixel padding,
    // vertical unless set otherwise.
    QBoxLayout* contentLayout() const { return content_; }
    void setContentDirection(bool horizontal);

    bool isHovering() const { return hovering_; }
    // How far the hover tint has faded in, 0 to 1.
    qreal hoverFraction() const { return hoverFraction_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    QBoxLayout* content_;
    bool hovering_ = false;
    qreal hoverFraction_ = 0;
    QVariantAnimation hoverAnimation_;
};

}  // namespace tamarindle
