#pragma once

#include <memory>

#include <QOpenGLWidget>

struct mpv_render_context;

namespace tamarindle {

class MpvPlayer;

// The picture of a player and nothing else: no controls; whoever owns the
// player drives it. The whole frame fits inside the view, letterboxed, never
// cropped or stretched. The view draws through a libmpv render context of
// its own on the player, and keeps the player alive while that context
// exists (freeing it after the player would be undefined).
class PlainVideoPreview : public QOpenGLWidget {
    Q_OBJECT

public:
    explicit PlainVideoPreview(std::shared_ptr<MpvPlayer> player = nullptr, QWidget* parent = nullptr);
    ~PlainVideoPreview() override;

    const std::shared_ptr<MpvPlayer>& player() const { return player_; }
    // Shows another player's picture in this same view.
    void setPlayer(std::shared_ptr<MpvPlayer> player);

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    // Both with the view's GL context current.
    void createRenderContext();
    void freeRenderContext();

    std::shared_ptr<MpvPlayer> player_;
    mpv_render_context* renderContext_ = nullptr;
};

}  // namespace tamarindle
