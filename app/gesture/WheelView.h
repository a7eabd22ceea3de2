#pragma once

#include <map>
#include <vector>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "app/gesture/Clock.h"
#include "app/gesture/WheelAnimation.h"
#include "app/jobs/WheelAction.h"

namespace tamarindle {

class WheelModel;

// What the desktop asks of the wheel's look besides its palette.
struct WheelAppearance {
    bool reduceMotion = false;
    // An opaque disc and hub, as drawn where no compositor blends windows.
    bool reduceTransparency = false;
    bool increasedContrast = false;
    bool dark = false;

    friend bool operator==(const WheelAppearance&, const WheelAppearance&) = default;
};

// Draws the petal wheel from its model: a disc with one petal per action in a
// ring, each with its symbol and a short label; a hub with the files' icon,
// a count badge and the caption "Convert" or "Tools". The petal under the
// files lights up in its own colour, grows slightly and glows. While the
// model has a notice, the petals are dimmed and the notice stands on a plate
// over the middle. The whole wheel scales, turns and fades in when it opens. Petals are drawn with
// PetalSector from the hit test's own layout. It writes nothing, takes no
// input and follows the model's changes with their animations.
class WheelView : public QWidget {
    Q_OBJECT

public:
    explicit WheelView(WheelModel& model, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    const WheelAppearance& appearance() const { return appearance_; }
    void setAppearance(const WheelAppearance& appearance);

    bool isAnimating() const;

    // The label of a petal: the target format's name in capitals ("JPG"),
    // or the tool's title.
    static QString petalTitle(WheelAction action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followPresented();
    void followHighlight();
    void followActions();
    void animate();

    void paintRing(QPainter& painter, const QPointF& centre);
    void paintPetal(QPainter& painter, const QRectF& bounds, int index, double highlight, double opacity);
    void paintLabel(QPainter& painter, const QPointF& centre, WheelAction action, const QColor& colour);
    void paintHub(QPainter& painter, const QPointF& centre);
    void paintNotice(QPainter& painter, const QPointF& centre);
    const QImage& glow(int index, const QRectF& bounds);
    const QImage& ringShadow();

    WheelModel& model_;
    Clock& clock_;
    WheelAppearance appearance_;
    AnimatedValue presented_;
    std::vector<AnimatedValue> highlight_;
    QTimer frames_;
    // Blurred shapes, made once per petal count and pixel ratio.
    std::map<std::size_t, QImage> glows_;
    QImage ringShadow_;
    qreal cachedRatio_ = 0;
};

}  // namespace tamarindle
