/*
 * Turns termination signals into Qt signals: a notifier watches the signalfd, and read() emits
 * received() for each record. The signals must be blocked beforehand, or they take their usual
 * effect.
 */
#include "platform/desktop/TerminationSignals.h"

#include <unistd.h>

#include <sys/signalfd.h>

#include "platform/desktop/TerminationSet.h"

namespace tamarindle {

bool TerminationSignals::isIgnored(int signal) { return terminationSet::isIgnored(signal); }

void TerminationSignals::block() { terminationSet::block(); }

void TerminationSignals::unblock() { terminationSet::unblock(); }

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    descriptor_ = terminationSet::open();
    // open() has unblocked the signals, so they act as usual.
    if (descriptor_.get() < 0) return;
    notifier_ = new QSocketNotifier(descriptor_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::read);
}

void TerminationSignals::read() {
    signalfd_siginfo info;
    // The descriptor does not block, so this ends once nothing is pending.
    while (::read(descriptor_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        emit received(static_cast<int>(info.ssi_signo));
}

}  // namespace tamarindle
