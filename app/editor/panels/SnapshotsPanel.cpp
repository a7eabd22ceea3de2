/*
 * Collects frame times from a video and offers them for saving. The model holds the state: its
 * signals all lead to sync(), which brings the still, the playhead, the rows, the message and the
 * button in line with it. Two records, drawn_ and shownTimes_, let that pass skip rescaling the
 * still and rebuilding the rows when nothing they show has changed. The still's box is outside any
 * layout, so a resize of its area places it by hand.
 */
#include "app/editor/panels/SnapshotsPanel.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/editor/Timecode.h"
#include "app/editor/panels/PanelControls.h"
#include "app/editor/panels/PlayheadRow.h"
#include "app/editor/panels/RowsBox.h"

namespace tamarindle {

namespace {

// Both the smallest size of the still's box and the source of its shape.
constexpr QSize kStill(288, 140);

}  // namespace

// Where the still's box stands: the preview's share of the column.
class SnapshotsPanel::StillArea : public QWidget {
public:
    explicit StillArea(SnapshotsPanel& panel) : QWidget(&panel), panel_(panel) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return kStill; }
    QSize minimumSizeHint() const override { return kStill; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        panel_.placeStill();
    }

private:
    SnapshotsPanel& panel_;
};

// The height is settled first and the width follows from it. An area of 800 × 280 gives 280 · 288
// / 140 = 576, so 576 × 280; one of 400 × 280 caps the width at 400; one of 200 × 100 is raised to
// 288 × 140, larger than the area.
QSize SnapshotsPanel::stillBox(QSize area) {
    const int height = std::max(area.height(), kStill.height());
    const int shaped = int(std::lround(double(height) * kStill.width() / kStill.height()));
    return {std::max(std::min(area.width(), shaped), kStill.width()), height};
}

std::optional<SnapshotsPanel::SaveBlocker> SnapshotsPanel::saveBlocker(const Inputs& inputs) {
    if (inputs.loading) return SaveBlocker::loading;
    if (inputs.frameLoading) return SaveBlocker::frameLoading;
    if (inputs.hasError) return SaveBlocker::error;
    if (inputs.frames == 0) return SaveBlocker::noFrames;
    return std::nullopt;
}

QString SnapshotsPanel::saveTitle(std::size_t frames) {
    return tr("Save %n Frames", nullptr, static_cast<int>(frames));
}

SnapshotsPanel::SnapshotsPanel(EditorModel& model, QWidget* parent)
    : PanelFrame(saveTitle(model.options().times.size()), parent), model_(&model) {
    stillArea_ = new StillArea(*this);
    preview_ = new QStackedWidget(stillArea_);
    loading_ = loadingIndicator(tr("Loading preview…"), preview_);
    still_ = new QLabel(preview_);
    still_->setAlignment(Qt::AlignCenter);
    // Without this the label would not paint its palette's Window colour, which fills the box
    // around a still of another shape.
    still_->setAutoFillBackground(true);
    QPalette black = still_->palette();
    black.setColor(QPalette::Window, Qt::black);
    still_->setPalette(black);
    preview_->addWidget(loading_);
    preview_->addWidget(still_);
    // The still takes the height the window has beyond the panel's.
    content()->addWidget(stillArea_, 1);
    content()->addSpacing(12);

    playhead_ = new PlayheadRow(model, this);
    content()->addWidget(playhead_);
    content()->addSpacing(12);

    add_ = new QPushButton(tr("Add Current Frame"), this);
    add_->setAutoDefault(false);
    content()->addWidget(add_, 0, Qt::AlignLeft);

    rowsBox_ = new RowsBox(this);
    content()->addWidget(rowsBox_);
    finishContent();
    placeStill();

    connect(add_, &QPushButton::clicked, this, &SnapshotsPanel::addCurrentFrame);
    applyAndCancelThrough(model);
    // A model value that sync() comes to read needs its change signal in this list, or the panel
    // keeps showing the old one.
    for (auto changed : {&EditorModel::loadingChanged, &EditorModel::frameLoadingChanged, &EditorModel::imageChanged,
                         &EditorModel::errorChanged, &EditorModel::positionChanged, &EditorModel::mediaChanged,
                         &EditorModel::optionsChanged})
        connect(&model, changed, this, &SnapshotsPanel::sync);
    sync();
}

bool SnapshotsPanel::showsStill() const { return preview_->currentWidget() == still_; }

void SnapshotsPanel::placeStill() {
    // The box's size is part of what drawn_ records, so a changed size makes showStill() scale the
    // image again.
    preview_->setGeometry(QRect(QPoint(0, 0), stillBox(stillArea_->size())));
    showStill();
}

void SnapshotsPanel::showStill() {
    if (!model_) return;
    // A new still for a moved playhead keeps the previous one in place; a
    // failed one leaves no picture of another time beside its sentence, and
    // a failed load no loading bar that never ends.
    const QImage& image = model_->image();
    // A missing image counts as still on its way unless the load has failed.
    if (model_->loading() || (image.isNull() && !model_->loadFailed())) {
        preview_->setCurrentWidget(loading_);
        return;
    }
    if (image.isNull() || model_->frameFailed() || model_->loadFailed()) {
        still_->clear();
        // Forgets the last drawing, so that the same image at the same size is drawn again after
        // the label was cleared.
        drawn_.reset();
    } else if (const std::pair shown{image.cacheKey(), preview_->size()}; drawn_ != shown) {
        // An equal cache key and size mean the label already holds this picture, so the smooth
        // scaling is skipped. The shape is kept: a 1600 × 800 image in a 288 × 140 box becomes 280
        // × 140, with 4 black pixels at each side.
        still_->setPixmap(QPixmap::fromImage(image.scaled(preview_->size(), Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation)));
        drawn_ = shown;
    }
    preview_->setCurrentWidget(still_);
}

void SnapshotsPanel::sync() {
    if (!model_) return;
    showStill();
    still_->setAccessibleName(QStringLiteral("Video preview at ") + formatTimecode(model_->position()));
    playhead_->sync();
    // A frame whose still cannot be made cannot be saved either.
    add_->setEnabled(!model_->loading() && !model_->frameLoading() && !model_->loadFailed() &&
                     !model_->frameFailed());
    syncRows();
    const auto& times = model_->options().times;
    // Runs before the message is set, so an outdated refusal is not shown again. Comparing doubles
    // exactly works here because the refusal holds copies of the very values it is compared with.
    if (refusal_ && (refusal_->position != model_->position() || refusal_->times != times)) refusal_.reset();
    // The model's own error takes precedence over a refusal.
    setError(model_->error() ? model_->error()
                             : refusal_ ? std::optional<QString>(refusal_->message) : std::nullopt);
    primaryButton()->setText(saveTitle(times.size()));
    // A failed still is masked out of hasError: with two times chosen and nothing loading, there
    // is no blocker and the button stays enabled.
    primaryButton()->setEnabled(!saveBlocker({.loading = model_->loading(),
                                              .frameLoading = model_->frameLoading(),
                                              .hasError = model_->error() && !model_->frameFailed(),
                                              .frames = times.size()}));
}

void SnapshotsPanel::syncRows() {
    const auto& times = model_->options().times;
    // Rows stand for time values: rebuilt only when the times change.
    if (times == shownTimes_) return;
    shownTimes_ = times;
    // The box deletes the old buttons later, so rows_ has to drop its pointers to them in the same
    // step.
    rowsBox_->clear();
    rows_.clear();
    for (const double time : times) {
        const QString code = formatTimecode(time);
        auto* row = symbolButton("xmark.circle.fill", code, code, rowsBox_);
        row->setAccessibleDescription(tr("Remove selected frame"));
        row->setToolTip(tr("Remove selected frame"));
        QFont small = row->font();
        small.setPixelSize(13);
        row->setFont(small);
        // Captures the time itself, not the row's index, so the handler needs nothing from the
        // list it was built from.
        connect(row, &QPushButton::clicked, this, [this, time] { remove(time); });
        rowsBox_->add(row, Qt::AlignLeft);
        rows_.push_back(row);
    }
}

void SnapshotsPanel::addCurrentFrame() {
    if (!model_) return;
    // A returned time is the one already chosen that stands in the way. The position and times are
    // stored with the message so that sync() can tell when it no longer applies.
    if (const auto chosen = model_->addSnapshotFrame())
        refusal_ = Refusal{tr("This frame is already chosen at %1.").arg(formatTimecode(*chosen)),
                           model_->position(), model_->options().times};
    // The refusal lives in this panel alone, so no model signal can be relied on to show it.
    sync();
}

void SnapshotsPanel::remove(double time) {
    if (!model_) return;
    ToolOptions options = model_->options();
    // Removes every entry equal to the time. The match is exact because the row's time was copied
    // from this list; the rows themselves change once optionsChanged reaches sync().
    std::erase(options.times, time);
    model_->setOptions(std::move(options));
}

}  // namespace tamarindle
