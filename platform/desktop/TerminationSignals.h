#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "core/Descriptor.h"

namespace tamarindle {

// SIGTERM and SIGINT as events of the main loop: blocked in every thread and
// read from a signalfd when the loop gets to them, so a request to end
// arrives where the program's state lives. block() must run first in main,
// before any thread starts: threads inherit the mask of the thread that
// makes them. Children get their own mask reset when they start. A signal
// the process was started with ignored (nohup, a job started with & from a
// script) stays ignored: it is neither blocked nor read.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    static void block();
    // Whether the signal's disposition is to be ignored (as it was inherited,
    // when nothing of the process has set it since).
    static bool isIgnored(int signal);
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
