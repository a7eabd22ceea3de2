#pragma once

#include <memory>

#include <QStackedWidget>

namespace tamarindle {

class PlainVideoPreview;
class PlayerPort;

// The video preview of the playing panels: "Loading preview…" until the
// model's player is there and loading has ended (and after a failed load),
// then the player's picture. The picture's GL view is made once, the first
// time a player shows, and keeps its render context while the panel lives.
class VideoPreviewArea : public QStackedWidget {
    Q_OBJECT

public:
    explicit VideoPreviewArea(QWidget* parent = nullptr);

    void sync(const std::shared_ptr<PlayerPort>& player, bool loading);
    bool showsVideo() const;
    PlainVideoPreview* preview() const { return preview_; }

private:
    QWidget* loading_;
    PlainVideoPreview* preview_ = nullptr;
    QWidget* blank_ = nullptr;
};

}  // namespace tamarindle
