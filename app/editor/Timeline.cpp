/*
 * Lets the user set two trim bounds by dragging a handle, stepping it through assistive technology
 * or typing into a field, all of which end in writeField and so in the model's options. The
 * model's change signal then comes back through optionsChanged to refresh, which moves the handles
 * and refills the fields. Positions and limits come from a geometry value built from the strip's
 * width and the media's duration. A press on the strip itself becomes a seek and leaves the bounds
 * alone.
 */
#include "app/editor/Timeline.h"

#include <cassert>
#include <optional>

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QThread>
#include <QVBoxLayout>

#include "app/editor/AdjustableAccessible.h"
#include "app/editor/EditorModel.h"
#include "app/editor/ScrubSurface.h"
#include "core/NumberFormat.h"

namespace tamarindle {

namespace {

void assertMainThread() { assert(QThread::currentThread() == QCoreApplication::instance()->thread()); }

// The fields take any time a user may type; the standard 0…99.99 would
// clamp an hour-long file's end.
constexpr double kFieldLimit = 1e9;

}  // namespace

// The strip: background, waveform, selection and playhead; a press or drag
// beside the handles moves the playhead without resuming playback.
class Timeline::Strip : public ScrubSurface {
public:
    explicit Strip(Timeline& timeline) : ScrubSurface(&timeline), timeline_(timeline) {
        setFixedHeight(static_cast<int>(AudioTrimStripGeometry::height));
    }

protected:
    void relayout() override { timeline_.refresh(); }
    void scrubTo(double x) override {
        // The QPointer turns null when the model is destroyed, so a late press is dropped instead
        // of reaching a dead object.
        if (timeline_.model_) timeline_.model_->seek(timeline_.geometry().seekTime(x), false);
    }

    void paintEvent(QPaintEvent*) override {
        const EditorModel& model = timeline_.model();
        const AudioTrimStripGeometry g = timeline_.geometry();
        const double height = AudioTrimStripGeometry::height;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, g.width, height), 6, 6);
        // One palette colour serves the ground and the waveform at two opacities, so both follow a
        // light or dark theme.
        QColor primary = palette().color(QPalette::WindowText);
        primary.setAlphaF(0.08f);
        painter.fillPath(rounded, primary);
        const auto& peaks = model.waveform();
        if (!peaks.empty()) {
            primary.setAlphaF(0.55f);
            painter.setPen(QPen(primary, 1));
            const double middle = height / 2;
            for (std::size_t i = 0; i < peaks.size(); ++i) {
                // The lines are spread evenly: 4 peaks on 200 pixels stand at 0, 50, 100 and 150.
                const double x = g.width * static_cast<double>(i) / static_cast<double>(peaks.size());
                // A level of 1 reaches 24 pixels above and below the middle and louder ones are
                // cut there; 0.5 reaches 12.
                const double half = 24 * std::min(peaks[i], 1.0);
                painter.drawLine(QPointF(x, middle - half), QPointF(x, middle + half));
            }
        }
        QColor selection = palette().color(QPalette::Highlight);
        selection.setAlphaF(0.2f);
        // Filled after the waveform, so the translucent selection tints it and the playhead stays
        // on top.
        painter.fillRect(g.selection(model.options().start, model.options().end), selection);
        painter.fillRect(g.playhead(model.position()), Qt::white);
    }

private:
    Timeline& timeline_;
};

// A slim handle: dragged, it moves its bound from where the bound was when
// the drag began; for assistive technologies it is a slider in 0.01 s steps.
class Timeline::Handle : public QWidget, public Adjustable {
public:
    // As a child of the strip, the handle can take the geometry's rectangles directly as its
    // position.
    Handle(Timeline& timeline, bool start) : QWidget(timeline.strip_), timeline_(timeline), start_(start) {
        installAccessibility();
        setAccessibleName(start ? QStringLiteral("Start time") : QStringLiteral("End time"));
        setCursor(Qt::SizeHorCursor);
    }

    QWidget* adjustableWidget() override { return this; }
    double adjustableValue() const override { return bound(); }
    // "12.50 seconds".
    QString adjustableValueText() const override {
        return QString::fromStdString(formatFixed(bound(), 2)) + QStringLiteral(" seconds");
    }
    void increment() override { step(+1); }
    void decrement() override { step(-1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        // Scene coordinates do not shift when the handle moves under the pointer; widget-local
        // ones would feed each move back into the travel.
        pressX_ = event->scenePosition().x();
        base_ = bound();
        // No travel yet, but the bound is already written, so a plain click also reaches
        // showTrimEdge.
        drag(0);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Only a left press sets base_, so moves under another button alone change nothing.
        if (base_) drag(event->scenePosition().x() - pressX_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { base_.reset(); }

private:
    double bound() const {
        const auto& options = timeline_.model().options();
        return start_ ? options.start : options.end;
    }
    // The travel counts from the press, not from the last move, so limits met on the way do not
    // add up: a pointer that overshoots and comes back finds the bound under it again.
    void drag(double translation) {
        const auto g = timeline_.geometry();
        const auto& options = timeline_.model().options();
        timeline_.writeBound(start_, start_ ? g.dragStart(*base_, translation, options.end)
                                            : g.dragEnd(*base_, translation, options.start));
    }
    // Unlike a drag, a step starts from the current bound, so repeated steps accumulate.
    void step(int direction) {
        const auto g = timeline_.geometry();
        const auto& options = timeline_.model().options();
        timeline_.writeBound(start_, start_ ? g.stepStart(options.start, direction, options.end)
                                            : g.stepEnd(options.end, direction, options.start));
    }

    Timeline& timeline_;
    const bool start_;
    // The bound when the drag began; none while no drag runs.
    std::optional<double> base_;
    double pressX_ = 0;
};

// The last-seen bounds start from the model's present options, so opening the control does not
// count as a change and leaves the manual range alone.
Timeline::Timeline(EditorModel& model, QWidget* parent)
    : QWidget(parent), model_(&model), lastStart_(model.options().start), lastEnd_(model.options().end) {
    assertMainThread();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // As tall as its rows; any width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The handles take strip_ as their parent, so it has to exist before them.
    strip_ = new Strip(*this);
    layout->addWidget(strip_);
    startHandle_ = new Handle(*this, true);
    endHandle_ = new Handle(*this, false);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(6);
    layout->addLayout(fields);
    fields->addStretch();
    for (const bool start : {true, false}) {
        const QString name = start ? QStringLiteral("Start") : QStringLiteral("End");
        auto* caption = new QLabel(name, this);
        QFont font = caption->font();
        font.setPixelSize(10);
        caption->setFont(font);
        auto* field = new QDoubleSpinBox(this);
        field->setAccessibleName(name);
        field->setDecimals(2);
        field->setRange(-kFieldLimit, kFieldLimit);
        // One undo step per entry, not per keystroke.
        field->setKeyboardTracking(false);
        field->setButtonSymbols(QAbstractSpinBox::NoButtons);
        field->setFixedWidth(72);
        // The lambda copies the flag, so each field writes its own bound. A typed time skips the
        // geometry's limits; only the field's range and two decimals shape it.
        connect(field, &QDoubleSpinBox::valueChanged, this, [this, start](double value) { writeField(start, value); });
        (start ? startField_ : endField_) = field;
        if (!start) fields->addSpacing(12);
        fields->addWidget(caption);
        fields->addWidget(field);
    }
    fields->addStretch();

    // A change of options may also concern the manual range and needs announcing; the signals
    // below only need a redraw.
    connect(&model, &EditorModel::optionsChanged, this, &Timeline::optionsChanged);
    for (auto changed : {&EditorModel::mediaChanged, &EditorModel::waveformChanged})
        connect(&model, changed, this, &Timeline::refresh);
    // Every player tick moves the position: only the playhead follows it.
    connect(&model, &EditorModel::positionChanged, strip_, qOverload<>(&QWidget::update));
    // Last, because it touches the strip, both handles and both fields.
    refresh();
}

QWidget* Timeline::strip() const { return strip_; }
QWidget* Timeline::startHandle() const { return startHandle_; }
QWidget* Timeline::endHandle() const { return endHandle_; }

// Built anew on each call, so it cannot go stale after a resize or a new file. No duration stands
// for no media.
AudioTrimStripGeometry Timeline::geometry() const {
    std::optional<double> duration;
    if (model_->media()) duration = model_->media()->duration;
    return AudioTrimStripGeometry(strip_->width(), duration);
}

void Timeline::optionsChanged() {
    const auto& options = model_->options();
    // The signal also comes for other options, hence the comparison: going from 2–8 s to 3–8 s
    // stores only the manual start, and switching automaticTrim off by itself stores nothing.
    if (!options.automaticTrim) {
        if (options.start != lastStart_) model_->setManualStart(options.start);
        if (options.end != lastEnd_) model_->setManualEnd(options.end);
    }
    // Taken before the last-seen bounds are overwritten, since the announcements wait until after
    // refresh.
    const bool startMoved = options.start != lastStart_;
    const bool endMoved = options.end != lastEnd_;
    // Stored during automatic trimming too; otherwise the first change after switching it off
    // would take the automatic bounds for a manual edit.
    lastStart_ = options.start;
    lastEnd_ = options.end;
    refresh();
    // Announced after refresh and only for a bound that moved, so unrelated edits stay silent.
    if (startMoved) startHandle_->announceValueChange();
    if (endMoved) endHandle_->announceValueChange();
}

void Timeline::refresh() {
    assertMainThread();
    if (!model_) return;
    const auto& options = model_->options();
    const auto g = geometry();
    // Widgets sit on whole pixels. The aligned rectangle encloses the exact one, so a handle from
    // 10.4 to 18.4 covers 10 to 19 and loses no width.
    startHandle_->setGeometry(g.handle(options.start).toAlignedRect());
    endHandle_->setGeometry(g.handle(options.end).toAlignedRect());
    for (auto [field, value] : {std::pair{startField_, options.start}, std::pair{endField_, options.end}}) {
        // Without the blocker setValue would emit valueChanged and write the field's rounded time
        // back: a bound of 1.234 would become 1.23 in the model.
        const QSignalBlocker blocker(field);
        field->setValue(value);
    }
    strip_->update();
}

// Drags and steps end here. The write comes first, so the model already holds the new bound when
// the edge is shown; typed times go straight to writeField and show none.
void Timeline::writeBound(bool start, double seconds) {
    assertMainThread();
    if (!model_) return;
    writeField(start, seconds);
    model_->showTrimEdge(EditorModel::TrimBound::start);
}

void Timeline::writeField(bool start, double seconds) {
    // Editing a copy keeps the other options as they are and gives the model the change in one
    // call.
    ToolOptions options = model_->options();
    (start ? options.start : options.end) = seconds;
    model_->setOptions(std::move(options));
}

}  // namespace tamarindle
