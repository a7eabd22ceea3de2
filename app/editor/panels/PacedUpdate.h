#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace tamarindle {

// Brings quickly changing content, such as the playback time, up to date at
// most ten times a second: a request after a quiet tenth of a second updates
// at once, later ones wait for the end of that tenth and are served by one
// update then. Each change of a label or slider is redrawn and announced to
// assistive technologies, which would otherwise hear of every player tick.
// Main thread only.
class PacedUpdate : public QObject {
    Q_OBJECT

public:
    static constexpr int intervalMilliseconds = 100;

    PacedUpdate(QObject* parent, std::function<void()> update);

    void request();

private:
    void run();

    std::function<void()> update_;
    QElapsedTimer lastRun_;
    QTimer wait_;
};

}  // namespace tamarindle
