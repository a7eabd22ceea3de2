#include "app/editor/panels/VideoPreviewArea.h"

#include "app/editor/PlayerPort.h"
#include "app/editor/panels/PanelControls.h"
#include "app/mainwindow/PlainVideoPreview.h"
#include "platform/desktop/MpvPlayer.h"

namespace tamarindle {

VideoPreviewArea::VideoPreviewArea(bool drawsWithGL, QWidget* parent) : QStackedWidget(parent) {
    setMinimumHeight(standardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    loading_ = loadingIndicator(tr("Loading preview…"), this);
    addWidget(loading_);
    if (drawsWithGL) makePreview();
}

void VideoPreviewArea::makePreview() {
    preview_ = new PlainVideoPreview(nullptr, this);
    preview_->setAccessibleName(tr("Video preview"));
    addWidget(preview_);
}

bool VideoPreviewArea::showsVideo() const { return currentWidget() != loading_ && !failed_; }

QWidget* VideoPreviewArea::blank() {
    if (!blank_) {
        blank_ = new QWidget(this);
        blank_->setAutoFillBackground(true);
        QPalette black = blank_->palette();
        black.setColor(QPalette::Window, Qt::black);
        blank_->setPalette(black);
        addWidget(blank_);
    }
    return blank_;
}

void VideoPreviewArea::sync(const std::shared_ptr<PlayerPort>& player, bool loading, bool failed) {
    failed_ = failed && !loading;
    // Nothing is coming: no loading bar that never ends.
    if (failed_) {
        setCurrentWidget(blank());
        return;
    }
    if (!player || loading) {
        setCurrentWidget(loading_);
        return;
    }
    // The editor's player is libmpv's; a player of another kind has no
    // picture to draw, and gets a black frame without a GL view.
    auto mpv = std::dynamic_pointer_cast<MpvPlayer>(player);
    if (!mpv) {
        setCurrentWidget(blank());
        return;
    }
    if (!preview_) makePreview();
    preview_->setPlayer(std::move(mpv));
    setCurrentWidget(preview_);
}

}  // namespace tamarindle
