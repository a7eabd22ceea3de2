#include "app/mainwindow/JobProgressBar.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionProgressBar>

#include "app/mainwindow/AnimationClock.h"

namespace tamarindle {

namespace {

// One sweep across and back, in the clock's frames: two seconds.
constexpr int kSweepFrames = 25;

}  // namespace

JobProgressBar::~JobProgressBar() { AnimationClock::shared().remove(this); }

void JobProgressBar::paintEvent(QPaintEvent* event) {
    // The range may have changed since the bar was shown.
    if (!pulses()) {
        AnimationClock::shared().remove(this);
        QProgressBar::paintEvent(event);
        return;
    }
    AnimationClock::shared().add(this);
    // The style's groove, drawn once for the bar's size and colours.
    const qreal ratio = devicePixelRatioF();
    if (groove_.size() != size() * ratio || grooveColours_ != palette().cacheKey()) {
        groove_ = QPixmap(size() * ratio);
        groove_.setDevicePixelRatio(ratio);
        groove_.fill(Qt::transparent);
        QPainter onGroove(&groove_);
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        style()->drawControl(QStyle::CE_ProgressBarGroove, &option, &onGroove, this);
        grooveColours_ = palette().cacheKey();
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, groove_);
    // Eased to and fro: 0 at the left end, 1 at the right.
    const double phase = static_cast<double>(AnimationClock::shared().frame() % kSweepFrames) / kSweepFrames;
    const double along = (1 - std::cos(2 * M_PI * phase)) / 2;
    const QRectF groove = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double block = groove.width() / 4;
    const QRectF pulse(groove.left() + along * (groove.width() - block), groove.top(), block, groove.height());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(pulse, groove.height() / 2, groove.height() / 2);
    painter.fillPath(shape, palette().color(QPalette::Highlight));
}

void JobProgressBar::showEvent(QShowEvent* event) {
    if (pulses()) AnimationClock::shared().add(this);
    QProgressBar::showEvent(event);
}

void JobProgressBar::hideEvent(QHideEvent* event) {
    AnimationClock::shared().remove(this);
    QProgressBar::hideEvent(event);
}

}  // namespace tamarindle
