#pragma once

#include <QPixmap>
#include <QProgressBar>

namespace tamarindle {

// A job row's progress bar. While it has no range (a queued job) it draws
// its own pulse, a short block gliding to and fro in the style's groove: the
// style's animated bar costs a long list of queued jobs a full drawing of
// every bar at the display's rate. The pulses of all bars move in steps on
// one clock, as the spinners do, and not while scrolled out of sight.
class JobProgressBar : public QProgressBar {
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;
    ~JobProgressBar() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool pulses() const { return minimum() == 0 && maximum() == 0; }

    QPixmap groove_;
    qint64 grooveColours_ = 0;
};

}  // namespace tamarindle
