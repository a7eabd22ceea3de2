/*
 * Draws the split timeline from one geometry value, which shapes() works out afresh from the
 * widget's size and the model's duration, position and split times. sync() places the two child
 * widgets, the scrub strip and the busy bar, by it and asks for a repaint; paintEvent() works it
 * out again for the drawing, and the strip turns a pointer's x into a time through it. The
 * geometry is not kept between calls, so sync() has to follow a change in the model.
 */
#include "app/editor/panels/SplitTimeline.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

#include "app/editor/ScrubSurface.h"
#include "app/editor/Timecode.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {

class SplitTimeline::Strip : public ScrubSurface {
public:
    explicit Strip(SplitTimeline& timeline) : ScrubSurface(&timeline), timeline_(timeline) {}

protected:
    void relayout() override {}
    // The strip starts at the timeline's left edge, so its own x serves as the timeline's. In a
    // timeline 400 wide that spans 10 s, x = 100 loads the frame at 2.5 s.
    void scrubTo(double x) override {
        if (timeline_.model_) timeline_.model_->loadFrame(timeline_.shapes().timeAt(x));
    }

private:
    SplitTimeline& timeline_;
};

SplitTimeline::SplitTimeline(EditorModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(tr("Video thumbnail timeline"));
    scrub_ = new Strip(*this);
    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setAccessibleName(tr("Loading frame"));
    sync();
}

SplitTimelineGeometry SplitTimeline::shapes() const {
    // With the model gone the layout still works: a span of one second, the playhead at 0 and no
    // split markers.
    if (!model_) return SplitTimelineGeometry(width(), std::nullopt, 0, {}, height());
    std::optional<double> duration;
    if (model_->media()) duration = model_->media()->duration;
    return SplitTimelineGeometry(width(), duration, model_->position(), model_->parseSplitTimes(), height());
}

bool SplitTimeline::showsStill() const { return model_ && !model_->image().isNull(); }

QSize SplitTimeline::sizeHint() const {
    return QSize(448, static_cast<int>(SplitTimelineGeometry::standardHeight));
}

QSize SplitTimeline::minimumSizeHint() const {
    return QSize(static_cast<int>(SplitTimelineGeometry::bubbleWidth),
                 static_cast<int>(SplitTimelineGeometry::standardHeight));
}

void SplitTimeline::sync() {
    const SplitTimelineGeometry g = shapes();
    scrub_->setGeometry(g.strip.toRect());
    const QRectF& still = g.still;
    // Leaves a bar 8 pixels high across the middle of the still: at a height of 54, 54 / 2 - 4 =
    // 23 come off above and below.
    busy_->setGeometry(still.adjusted(8, still.height() / 2 - 4, -8, -(still.height() / 2 - 4)).toRect());
    busy_->setVisible(!showsStill());
    update();
}

void SplitTimeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sync();
}

void SplitTimeline::paintEvent(QPaintEvent*) {
    if (!model_) return;
    const SplitTimelineGeometry g = shapes();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // The bubble: the still frame fitted into its box, the time below.
    QPainterPath bubble;
    bubble.addRoundedRect(g.bubble, 5, 5);
    painter.fillPath(bubble, QColor(0, 0, 0, 89));
    const QRectF& stillBox = g.still;
    if (const QImage& image = model_->image(); !image.isNull()) {
        // The whole frame stays visible: 1920 × 1080 in a box of 94 × 54 becomes about 94 × 52.9,
        // centred.
        QSizeF fitted = QSizeF(image.size()).scaled(stillBox.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(stillBox.center());
        painter.drawImage(target, image);
    }
    QFont timeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    timeFont.setPixelSize(12);
    timeFont.setBold(true);
    painter.setFont(timeFont);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(stillBox.left(), stillBox.bottom(), stillBox.width(), SplitTimelineGeometry::timeHeight),
                     Qt::AlignCenter,
                     formatTimecode(model_->position()));

    // The playhead marker, pointing down.
    painter.save();
    // The origin moves to the marker's centre first, so that the half turn happens about that
    // centre and the symbol stays in place.
    painter.translate(g.playheadMarker.center());
    painter.rotate(180);
    symbolIcon("triangle.fill").paint(&painter, QRect(-4, -4, 8, 8));
    painter.restore();

    // The thumbnails side by side, each filling its eighth and clipped.
    QPainterPath strip;
    strip.addRoundedRect(g.strip, 4, 4);
    painter.fillPath(strip, Qt::black);
    painter.save();
    painter.setClipPath(strip);
    const auto& thumbnails = model_->timelineImages();
    // A cell is an eighth of the width even when fewer thumbnails have come; the cells without one
    // stay black.
    const double cell = g.width / 8;
    for (int index = 0; index < thumbnails.size() && index < 8; ++index) {
        const QImage& thumbnail = thumbnails[index];
        if (thumbnail.isNull()) continue;
        const QRectF target(index * cell, g.strip.top(), cell, g.strip.height());
        // The middle of the thumbnail in the cell's proportions fills it.
        QRectF source(QPointF(), target.size().scaled(thumbnail.size(), Qt::KeepAspectRatio));
        // For a 160 × 90 thumbnail and a 50 × 44 cell the source is about 102.3 × 90, so centring
        // it cuts some 29 pixels off each side.
        source.moveCenter(QRectF(thumbnail.rect()).center());
        painter.drawImage(target, thumbnail, source);
    }
    painter.restore();

    // Drawn after the thumbnails to lie on top of them, and after restore() because the playhead
    // line starts 8 pixels above the strip, where the clip would cut it.
    for (const QRectF& marker : g.splitMarkers) painter.fillRect(marker, palette().color(QPalette::Highlight));
    painter.fillRect(g.playheadLine, Qt::white);
}

}  // namespace tamarindle
