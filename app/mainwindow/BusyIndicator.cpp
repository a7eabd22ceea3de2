#include "app/mainwindow/BusyIndicator.h"

#include <algorithm>
#include <vector>

#include <QPainter>
#include <QTimer>

#include "app/mainwindow/Typography.h"

namespace tamarindle {

namespace {

constexpr int strokes = 12;

// The one clock of the shown indicators: it runs while any is shown.
class Turn {
public:
    // Never destroyed: its timer must not outlive the application's thread
    // data at exit. Main thread only.
    static Turn& shared() {
        static auto* turn = new Turn;
        return *turn;
    }

    int step() const { return step_; }

    void add(BusyIndicator* indicator) {
        if (std::find(shown_.begin(), shown_.end(), indicator) == shown_.end()) shown_.push_back(indicator);
        if (!timer_.isActive()) timer_.start();
    }

    void remove(BusyIndicator* indicator) {
        std::erase(shown_, indicator);
        if (shown_.empty()) timer_.stop();
    }

private:
    Turn() {
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            step_ = (step_ + 1) % strokes;
            // One scrolled out of sight would cost a pass of the window's
            // painting for nothing.
            for (BusyIndicator* indicator : shown_)
                if (!indicator->visibleRegion().isEmpty()) indicator->update();
        });
    }

    QTimer timer_;
    int step_ = 0;
    std::vector<BusyIndicator*> shown_;
};

}  // namespace

BusyIndicator::BusyIndicator(int side, QWidget* parent) : QWidget(parent), side_(side) { setFixedSize(side, side); }

BusyIndicator::~BusyIndicator() { Turn::shared().remove(this); }

QSize BusyIndicator::sizeHint() const { return {side_, side_}; }

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = side_ / 2.0;
    QColor colour = secondaryTextColour(palette());
    const qreal base = colour.alphaF();
    for (int i = 0; i < strokes; ++i) {
        // The stroke at the current step is darkest; those behind it fade.
        const int age = (Turn::shared().step() - i + strokes) % strokes;
        colour.setAlphaF(base * (1.0 - age * 0.7 / strokes));
        painter.setPen(QPen(colour, std::max(1.5, side_ / 9.0), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(360.0 / strokes);
    }
}

void BusyIndicator::showEvent(QShowEvent*) { Turn::shared().add(this); }

void BusyIndicator::hideEvent(QHideEvent*) { Turn::shared().remove(this); }

}  // namespace tamarindle
