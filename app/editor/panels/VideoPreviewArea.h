#pragma once

#include <memory>

#include <QStackedWidget>

namespace tamarindle {

class PlainVideoPreview;
class PlayerPort;

// The video preview of the playing panels: "Loading preview…" until the
// model's player is there and loading has ended, then the player's picture;
// a black box after a failed load. The picture's GL view is made once, with the
// area when `drawsWithGL` (a GL view added to a window on screen makes Qt
// create the window anew, which flickers and drops the keys typed
// meanwhile), else the first time a player shows; it keeps its render
// context while the panel lives.
// It is 150 pixels high at least and takes whatever height and width the
// window gives it beyond that.
class VideoPreviewArea : public QStackedWidget {
    Q_OBJECT

public:
    static constexpr int standardHeight = 150;

    explicit VideoPreviewArea(bool drawsWithGL, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {0, standardHeight}; }
    QSize minimumSizeHint() const override { return {0, standardHeight}; }

    void sync(const std::shared_ptr<PlayerPort>& player, bool loading, bool failed = false);
    bool showsVideo() const;
    PlainVideoPreview* preview() const { return preview_; }

private:
    void makePreview();
    QWidget* blank();

    QWidget* loading_;
    bool failed_ = false;
    PlainVideoPreview* preview_ = nullptr;
    QWidget* blank_ = nullptr;
};

}  // namespace tamarindle
