#include "platform/desktop/TerminationSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>

#include <csignal>

namespace tamarindle {

namespace {

// The signals to read, less those the caller set to be ignored: as for any
// Unix tool, those stay ignored (a job started with & from a script ignores
// SIGINT). A blocked signal is never discarded, ignored or not, so these are
// not blocked either.
sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT})
        if (!TerminationSignals::isIgnored(signal)) sigaddset(&set, signal);
    return set;
}

}  // namespace

bool TerminationSignals::isIgnored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}

void TerminationSignals::block() {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TerminationSignals::unblock() {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    const sigset_t set = terminationSet();
    descriptor_ = Descriptor(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (descriptor_.get() < 0) {
        // Unread, a blocked signal would never end the program: let the
        // signals act as they do by default instead.
        unblock();
        return;
    }
    notifier_ = new QSocketNotifier(descriptor_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::read);
}

void TerminationSignals::read() {
    signalfd_siginfo info;
    while (::read(descriptor_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        emit received(static_cast<int>(info.ssi_signo));
}

}  // namespace tamarindle
