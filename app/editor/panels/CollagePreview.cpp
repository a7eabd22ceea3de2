/*
 * Paints the collage in small from the model's options, files and preview images. The constructor
 * ties the model's signals to update(), and paintEvent() works out the geometry afresh each time,
 * so no layout is stored that could fall behind the window's size. Painting goes from the
 * background to the cells in order.
 */
#include "app/editor/panels/CollagePreview.h"

#include <QPainter>
#include <QPainterPath>

#include "app/editor/panels/CollagePreviewGeometry.h"

namespace tamarindle {

namespace {

QRectF toQt(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

CollagePreview::CollagePreview(EditorModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setMinimumHeight(standardHeight);
    setAccessibleName(tr("Collage preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // update() is overloaded, so the form without arguments is picked by hand. It schedules a
    // repaint, so several changes in a row can share one.
    for (auto changed : {&EditorModel::optionsChanged, &EditorModel::urlsChanged, &EditorModel::collageImagesChanged})
        connect(&model, changed, this, qOverload<>(&QWidget::update));
}

void CollagePreview::paintEvent(QPaintEvent*) {
    if (!model_) return;
    const ToolOptions& options = model_->options();
    // Laid out for the number of files, not of previews, so cells keep their places while images
    // are still missing.
    const CollagePreviewGeometry g(width(), height(), std::int64_t(model_->urls().size()), options);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF canvas = toQt(g.canvas);
    painter.setClipRect(canvas);
    // Cell frames count from the canvas's corner, so the origin moves there; the clip before it
    // was given in widget coordinates.
    painter.translate(canvas.topLeft());
    const QRectF area(QPointF(0, 0), canvas.size());
    if (options.background == "transparent") {
        painter.fillRect(area, Qt::white);
        const QColor grey = QColor::fromRgbF(CollagePreviewGeometry::checkGrey, CollagePreviewGeometry::checkGrey,
                                             CollagePreviewGeometry::checkGrey);
        for (const Rect& square : CollagePreviewGeometry::checkSquares(area.width(), area.height()))
            painter.fillRect(toQt(square), grey);
    } else {
        // Any other name than black paints white.
        painter.fillRect(area, options.background == "black" ? Qt::black : Qt::white);
    }
    const auto& images = model_->collageImages();
    for (std::size_t i = 0; i < g.cells.size(); ++i) {
        // Previews may be fewer than cells; the remaining cells show the background.
        if (qsizetype(i) >= images.size()) break;
        const QImage& image = images[qsizetype(i)];
        const auto& cell = g.cells[i];
        QPainterPath rounded;
        rounded.addRoundedRect(toQt(cell.frame), cell.radius, cell.radius);
        painter.save();
        // A covering image reaches beyond its cell and is cut here. Intersecting keeps the canvas
        // clip, and restore() drops this cell's clip, which would otherwise cut the next cell too.
        painter.setClipPath(rounded, Qt::IntersectClip);
        painter.drawImage(
            toQt(CollagePreviewGeometry::imageRect(image.width(), image.height(), cell.frame, options.fit)), image);
        painter.restore();
    }
}

}  // namespace tamarindle
