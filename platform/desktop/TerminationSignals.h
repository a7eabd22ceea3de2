#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "core/Descriptor.h"

namespace tamarindle {

// SIGTERM and SIGINT as events of the main loop: blocked in every thread and
// read from a signalfd when the loop gets to them, so a request to end
// arrives where the program's state lives. block() must run first in main,
// before any thread starts: threads inherit the mask of the thread that
// makes them. Children get their own mask reset when they start.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    static void block();
    // Lets them act as before, in the calling thread (a process that ends
    // soon and keeps no state worth ending gracefully).
    static void unblock();

    // Reads the blocked signals from now on; one already pending is read as
    // soon as the loop runs.
    explicit TerminationSignals(QObject* parent = nullptr);

signals:
    void received(int signal);

private:
    void read();

    Descriptor descriptor_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tamarindle
