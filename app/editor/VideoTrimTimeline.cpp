/*
 * Shows a trim range over video frames or an audio waveform and passes edits to the model. A
 * handle's proposal goes to setTrimBound and a press on the strip to seekClamped; neither updates
 * the display itself. The model's signals do that through refresh, which copies the options into
 * labels and handles. Painting, handle placement and the conversion of presses to times share
 * geometry(), so they agree on one scale.
 */
#include "app/editor/VideoTrimTimeline.h"

#include <cassert>
#include <functional>
#include <tuple>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QVBoxLayout>

#include "app/editor/EditorModel.h"
#include "app/editor/ScrubSurface.h"
#include "app/editor/EditorTheme.h"
#include "app/editor/Timecode.h"
#include "app/editor/TrimHandleView.h"

namespace tamarindle {

namespace {

void assertMainThread() { assert(QThread::currentThread() == QCoreApplication::instance()->thread()); }

// Keeps missing media apart from media of zero length.
std::optional<double> durationOf(const EditorModel& model) {
    if (!model.media()) return std::nullopt;
    return model.media()->duration;
}

// The scrub surface's value for assistive technologies: the playhead time.
class StripAccessible : public QAccessibleWidget {
public:
    StripAccessible(QWidget* strip, std::function<QString()> value)
        : QAccessibleWidget(strip, QAccessible::Slider), value_(std::move(value)) {}
    // Only the value is replaced, asked for anew on each query; name and other texts stay with the
    // base class.
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? value_() : QAccessibleWidget::text(kind);
    }

private:
    std::function<QString()> value_;
};

}  // namespace

// The strip itself: it draws the background, the dimming, the outline and
// the playhead, holds the two handles, and turns presses into seeks.
class VideoTrimTimeline::Strip : public ScrubSurface {
public:
    explicit Strip(VideoTrimTimeline& timeline) : ScrubSurface(&timeline), timeline_(timeline) {
        // Chosen once, like the strip's height in the timeline's constructor, so neither follows a
        // later change of tool.
        setAccessibleName(timeline.model().tool() == ToolKind::trimAudio ? QStringLiteral("Playback position")
                                                                          : QStringLiteral("Video preview position"));
    }

    // The playhead time, for assistive technologies.
    QString positionText() const { return formatTimecode(timeline_.model_ ? timeline_.model_->position() : 0); }

protected:
    void relayout() override { timeline_.refresh(); }
    void scrubTo(double x) override {
        // timeAt does not clamp: over 10 s and a 400-pixel track, a press at x 0 asks for -0.35 s.
        // Hence the clamping seek.
        if (timeline_.model_) timeline_.model_->seekClamped(timeline_.geometry().timeAt(x));
    }

    void paintEvent(QPaintEvent*) override {
        const EditorModel& model = timeline_.model();
        const TrimTimelineGeometry g = timeline_.geometry();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, g.width, g.height), 5, 5);
        if (model.tool() == ToolKind::trimAudio) {
            QColor ground = palette().color(QPalette::WindowText);
            ground.setAlphaF(0.07f);
            painter.fillPath(rounded, ground);
            QColor stroke = timeline_.accent();
            stroke.setAlphaF(0.85f);
            painter.setPen(QPen(stroke, 1.4));
            // The columns carry half-heights, so each stroke extends equally up and down from
            // here.
            const double middle = g.height / 2;
            for (const auto& column : waveformColumns(model.waveform(), g.width))
                painter.drawLine(QPointF(column.x, middle - column.halfHeight),
                                 QPointF(column.x, middle + column.halfHeight));
        } else {
            // The rounded clip is meant for the frames alone; the matching restore lifts it before
            // the dimming, outline and playhead are drawn.
            painter.save();
            painter.setClipPath(rounded);
            painter.fillRect(QRectF(0, 0, g.width, TrimTimelineGeometry::videoHeight), Qt::black);
            const auto& images = model.timelineImages();
            // A frame gets an eighth of the width and the row is centred: 6 images on 800 pixels
            // take cells of 100 and start at 100, while 8 fill the strip.
            const double cell = g.width / 8;
            double x = (g.width - cell * static_cast<double>(images.size())) / 2;
            for (const QImage& image : images) {
                drawFilled(painter, image, QRectF(x, 0, cell, TrimTimelineGeometry::videoHeight));
                x += cell;
            }
            painter.restore();
        }
        QPainterPath dimmed;
        dimmed.addRect(g.leftDim);
        dimmed.addRect(g.rightDim);
        // The dimming covers what lies outside the selection, so it goes over the picture but
        // under the outline and playhead.
        painter.fillPath(dimmed, QColor(0, 0, 0, 153));
        painter.setPen(QPen(timeline_.accent(), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(g.outline, 5, 5);
        painter.fillRect(g.playhead, Qt::white);
    }

private:
    // The picture scaled to cover the cell, centred and clipped.
    static void drawFilled(QPainter& painter, const QImage& image, const QRectF& cell) {
        // A null image has no size to scale. Its cell stays black and the next frame keeps its
        // place, since the caller advances x regardless.
        if (image.isNull()) return;
        // A 1600 by 900 frame in a cell of 100 by 88 becomes about 156 by 88 and loses some 28
        // pixels on each side.
        const QSizeF size = QSizeF(image.size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
        painter.save();
        // Intersecting keeps the strip's rounded clip in force; replacing it would let the outer
        // frames fill the corners.
        painter.setClipRect(cell, Qt::IntersectClip);
        painter.drawImage(QRectF(cell.center().x() - size.width() / 2, cell.center().y() - size.height() / 2,
                                 size.width(), size.height()),
                          image);
        painter.restore();
    }

    VideoTrimTimeline& timeline_;
};

VideoTrimTimeline::VideoTrimTimeline(EditorModel& model, QColor accent, QWidget* parent)
    : QWidget(parent), model_(&model), accent_(accent) {
    assertMainThread();
    // The strip's value for assistive technologies is the playhead time.
    static const bool installed = [] {
        // Factories serve the whole application, so the static initialiser installs one for all
        // timelines together. Returning null for other objects lets Qt go on to the remaining
        // factories.
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            auto* strip = dynamic_cast<Strip*>(object);
            return strip ? new StripAccessible(strip, [strip] { return strip->positionText(); }) : nullptr;
        });
        return true;
    }();
    (void)installed;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // As tall as its rows; any width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // A row of two texts at its ends, `height` pixels tall.
    const auto addRow = [&](QLabel*& left, const char* leftName, QLabel*& right, const char* rightName, int pixelSize,
                            int height) {
        auto* row = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // The label parameters are references to the members, so this assignment sets the pointer
        // that refresh later writes its text to.
        left = EditorTheme::secondaryLabel(pixelSize, row);
        left->setObjectName(QString::fromLatin1(leftName));
        right = EditorTheme::secondaryLabel(pixelSize, row);
        right->setObjectName(QString::fromLatin1(rightName));
        rowLayout->addWidget(left);
        rowLayout->addStretch();
        rowLayout->addWidget(right);
        row->setFixedHeight(height);
        layout->addWidget(row);
    };
    // Each call appends to the column, so the order of calls is the order on screen: captions,
    // strip, times.
    addRow(caption_, "caption", selected_, "selected", 11, 14);

    // Created before the handles, which are its children and are placed in its coordinates.
    strip_ = new Strip(*this);
    strip_->setFixedHeight(static_cast<int>(
        model.tool() == ToolKind::trimAudio ? TrimTimelineGeometry::audioHeight : TrimTimelineGeometry::videoHeight));
    layout->addWidget(strip_);

    startHandle_ = new TrimHandleView(strip_);
    startHandle_->setLabel(QStringLiteral("Trim start"));
    // The proposal goes to the model alone. The handle moves once a change signal brings refresh
    // and setValue, so a time the model turns down leaves it where it was.
    startHandle_->setOnChange([this](double t) {
        if (model_) model_->setTrimBound(EditorModel::TrimBound::start, t);
    });
    endHandle_ = new TrimHandleView(strip_);
    endHandle_->setLabel(QStringLiteral("Trim end"));
    endHandle_->setOnChange([this](double t) {
        if (model_) model_->setTrimBound(EditorModel::TrimBound::end, t);
    });

    addRow(startLabel_, "start", endLabel_, "end", 10, 12);


    // The signals share one slot that rebuilds everything from the model, so their order does not
    // matter.
    for (auto changed : {&EditorModel::optionsChanged, &EditorModel::mediaChanged, &EditorModel::waveformChanged,
                         &EditorModel::timelineImagesChanged, &EditorModel::detectingSilenceChanged})
        connect(&model, changed, this, &VideoTrimTimeline::refresh);
    // Every player tick moves the position: only the playhead follows it.
    connect(&model, &EditorModel::positionChanged, strip_, qOverload<>(&QWidget::update));
    // Shows the model's present state without waiting for a signal; all labels and both handles
    // must exist by now.
    refresh();
}

QWidget* VideoTrimTimeline::strip() const { return strip_; }

TrimTimelineGeometry VideoTrimTimeline::geometry() const {
    const auto& options = model_->options();
    return TrimTimelineGeometry(strip_->width(), durationOf(*model_), options.start, options.end,
                                model_->position(), model_->tool() == ToolKind::trimAudio);
}

// Data flows one way here, from the model to the widgets. No signal blocking is needed, because a
// handle's setValue does not call its callback.
void VideoTrimTimeline::refresh() {
    assertMainThread();
    if (!model_) return;
    const auto& options = model_->options();
    caption_->setText(model_->detectingSilence() ? tr("Detecting silence…") : tr("Drag the ends to trim"));
    // A range from 2 to 8.5 s reads "0:06.50 selected"; reversed bounds read "0:00.00", since
    // formatTimecode raises negative times to zero.
    selected_->setText(formatTimecode(options.end - options.start) + QStringLiteral(" selected"));
    startLabel_->setText(QStringLiteral("Start ") + formatTimecode(options.start));
    endLabel_->setText(QStringLiteral("End ") + formatTimecode(options.end));

    const TrimTimelineGeometry g = geometry();
    for (auto [handle, rect, value] : {std::tuple{startHandle_, g.startHandle, options.start},
                                       std::tuple{endHandle_, g.endHandle, options.end}}) {
        handle->setGeometry(rect.toAlignedRect());
        // A resize or a new duration changes the scale, and a drag would otherwise run at the old
        // rate; 10 s on a 400-pixel track make 0.025 s per point.
        handle->setSecondsPerPoint(g.secondsPerPoint());
        // Safe to repeat for each signal, since an unchanged time is not announced again.
        handle->setValue(value);
    }
    strip_->update();
}

}  // namespace tamarindle
