/*
 * Draws the picture with its crop rectangle and turns mouse drags into new rectangles. Two
 * transparent child widgets catch the drags and pass the travel to dragChanged(), which asks
 * CropGeometry for the result and sends it through write() to the view and then to the owner. The
 * selection is kept apart from the widget's size, so the same geometry is computed again for
 * painting, for dragging and for placing the grips. Whatever changes the picture, the selection or
 * the size must therefore call placeGrips(), or the grips no longer lie where the rectangle is
 * painted.
 */
#include "app/editor/panels/CropPreview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/shell/SymbolIcon.h"

namespace tamarindle {

namespace {

QRectF toQt(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

// A transparent area that carries one of the two drags; its parent paints.
class CropPreview::Grip : public QWidget {
public:
    Grip(CropPreview& preview, Gesture gesture, const QString& name) : QWidget(&preview), preview_(preview),
                                                                        gesture_(gesture) {
        setAccessibleName(name);
        setCursor(gesture == Gesture::move ? Qt::SizeAllCursor : Qt::SizeFDiagCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        // Screen coordinates are needed because the grip itself moves during the drag; positions
        // relative to it would shift along with it.
        pressed_ = event->globalPosition();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
        const QPointF travel = event->globalPosition() - *pressed_;
        // The threshold decides how a drag starts, not how it goes on: once begun, a pointer
        // brought back to 3 pixels from the press still reports its travel.
        if (!dragging_ && !CropGeometry::passedThreshold(travel.x(), travel.y())) return;
        dragging_ = true;
        preview_.dragChanged(gesture_, travel);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
        pressed_.reset();
        // A click that never became a drag has written nothing, so there is no drag to end.
        if (dragging_) preview_.dragEnded();
        dragging_ = false;
    }

private:
    CropPreview& preview_;
    const Gesture gesture_;
    std::optional<QPointF> pressed_;
    bool dragging_ = false;
};

CropPreview::CropPreview(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    selectionArea_ =
        new Grip(*this, Gesture::move, tr("Crop selection. Use the X and Y fields below to reposition precisely."));
    // Created second, so it lies above the selection and is hit first.
    handle_ = new Grip(*this, Gesture::resize, tr("Resize crop"));
    placeGrips();
}

void CropPreview::setPicture(QImage picture, QSizeF pixelSize) {
    picture_ = std::move(picture);
    // An empty size, with a width or height of zero or less, falls back to the picture's own size.
    pixelSize_ = pixelSize.isEmpty() ? QSizeF(picture_.size()) : pixelSize;
    placeGrips();
    update();
}

void CropPreview::setSelection(const Rect& selection) {
    // This also stops the echo when the owner hands back the rectangle that write() has just set.
    if (selection_ == selection) return;
    selection_ = selection;
    placeGrips();
    update();
}

CropGeometry CropPreview::geometry() const {
    return CropGeometry(width(), height(), pixelSize_.width(), pixelSize_.height());
}

void CropPreview::dragChanged(Gesture gesture, QPointF travel) {
    // Travel is the total since the press, so it is applied to the rectangle the drag began with:
    // reports of 20 and then 30 pixels mean 30 in all, not 50.
    if (!initial_) initial_ = selection_;
    const CropGeometry g = geometry();
    // Comes before the new rectangle is computed, so a selection the owner sets in this call is
    // the one the resize works from.
    if (gesture == Gesture::resize && onManualChange_) onManualChange_();
    const auto [first, second] = gesture == Gesture::move ? g.moved(*initial_, selection_, travel.x(), travel.y())
                                                          : g.resized(*initial_, selection_, travel.x(), travel.y());
    write(first);
    // The owner may have changed the selection in between.
    Rect next = selection_;
    // Just the second coordinate is taken over, so what the owner changed in the other three
    // during the first write survives.
    if (gesture == Gesture::move)
        next.y = second.y;
    else
        next.height = second.height;
    write(next);
}

void CropPreview::write(const Rect& rect) {
    // The view is updated before the owner is told, so a corrected rectangle the owner sets in the
    // callback is the one that stays.
    setSelection(rect);
    if (onWrite_) onWrite_(rect);
}

void CropPreview::placeGrips() {
    const CropGeometry g = geometry();
    // toAlignedRect() rounds outwards, so a grip covers at least the painted area: from 10.4 with
    // a width of 20.2 it spans 10 to 31.
    selectionArea_->setGeometry(toQt(g.selection(selection_)).toAlignedRect());
    handle_->setGeometry(toQt(g.handle(selection_)).toAlignedRect());
}

void CropPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The picture is fitted to the widget, so a new size moves the selection on screen though its
    // fractions stay the same.
    placeGrips();
}

void CropPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const CropGeometry g = geometry();
    const QRectF picture = toQt(g.picture());
    const QRectF selection = toQt(g.selection(selection_));
    if (!picture_.isNull()) painter.drawImage(picture, picture_);

    // Two rectangles under the even-odd rule: only the picture outside the
    // selection darkens, and the bands beside the picture stay as they are.
    QPainterPath dimmed;
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(picture);
    dimmed.addRect(selection);
    painter.fillPath(dimmed, QColor::fromRgbF(0, 0, 0, dimming));

    QPen outline(Qt::white, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection);

    const QRectF handle = toQt(g.handle(selection_));
    painter.fillRect(handle, Qt::white);
    // The inset of 6.5 on each side leaves a symbol 13 narrower and lower than the handle.
    symbolIcon("arrow.up.left.and.arrow.down.right", QColor(Qt::black))
        .paint(&painter, handle.adjusted(6.5, 6.5, -6.5, -6.5).toAlignedRect());
}

}  // namespace tamarindle
