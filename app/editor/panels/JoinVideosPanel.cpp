/*
 * Lays out the join panel and decides, whenever the clip list changes, whether the rows stand
 * directly in the panel or inside a scroll area. There is one OrderRows widget, which placeRows()
 * moves between the two places, while sync() updates the indicator, the error and the main button.
 * Where the rows are is not stored separately: scrollArea() reads it from the scroll area's
 * current widget.
 */
#include "app/editor/panels/JoinVideosPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/editor/EditorTheme.h"
#include "app/editor/panels/OrderRows.h"
#include "app/editor/panels/PanelControls.h"

namespace tamarindle {

bool JoinVideosPanel::joinEnabled(bool loading, bool hasError, std::size_t clips) {
    return !loading && !hasError && clips >= 2;
}

JoinVideosPanel::JoinVideosPanel(EditorModel& model, QWidget* parent)
    : PanelFrame(tr("Join Videos"), parent), model_(&model) {
    content()->setSpacing(10);
    auto* caption = EditorTheme::secondaryLabel(12, this);
    caption->setWordWrap(true);
    caption->setText(tr("Exports an MP4 using the first clip\u2019s size, up to 4K. Each clip keeps its frame timing. "
                        "Matching HDR stays HDR; mixed clips are converted to SDR. Uses each clip\u2019s main audio "
                        "track; subtitles are not joined."));
    content()->addWidget(caption);
    auto* heading = new QLabel(tr("Playback order"), this);
    QFont bold = heading->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    heading->setFont(bold);
    content()->addWidget(heading);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Six rows of 42 and five gaps of 6 make 252 + 30 = 282.
    scroll_->setFixedHeight(listHeight);
    rows_ = new OrderRows(model, this);
    content()->addWidget(scroll_);
    content()->addWidget(rows_);

    loading_ = loadingIndicator(tr("Loading previews…"), this);
    content()->addWidget(loading_);
    finishContent();
    content()->addStretch();
    applyAndCancelThrough(model);

    // The rows connected to this signal in their own constructor, and Qt calls slots in the order
    // of connection, so they already match the new list when they are placed.
    connect(&model, &EditorModel::urlsChanged, this, &JoinVideosPanel::placeRows);
    for (auto changed : {&EditorModel::urlsChanged, &EditorModel::loadingChanged, &EditorModel::errorChanged})
        connect(&model, changed, this, &JoinVideosPanel::sync);
    placeRows();
    sync();
}

QScrollArea* JoinVideosPanel::scrollArea() const { return scroll_->widget() == rows_ ? scroll_ : nullptr; }

void JoinVideosPanel::placeRows() {
    if (!model_) return;
    const bool scrolls = model_->urls().size() >= std::size_t(scrollFrom);
    scroll_->setVisible(scrolls);
    // Nothing moves unless the limit is crossed: going from 7 to 8 clips returns here, going from
    // 6 to 7 does not.
    if (scrolls == (scrollArea() != nullptr)) return;
    if (scrolls) {
        content()->removeWidget(rows_);
        // The scroll area becomes the owner of the rows.
        scroll_->setWidget(rows_);
    } else {
        // takeWidget() releases the rows without deleting them; inserting them just after the
        // hidden scroll area keeps them above the loading indicator.
        scroll_->takeWidget();
        content()->insertWidget(content()->indexOf(scroll_) + 1, rows_);
    }
    // Qt hides a widget when its parent changes, so the rows have to be shown again.
    rows_->show();
}

void JoinVideosPanel::sync() {
    if (!model_) return;
    loading_->setVisible(model_->loading());
    setError(model_->error());
    primaryButton()->setEnabled(joinEnabled(model_->loading(), model_->error().has_value(), model_->urls().size()));
}

}  // namespace tamarindle
