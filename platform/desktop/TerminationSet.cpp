/*
 * Works out which termination signals the process does not ignore, and blocks, unblocks or opens
 * them as a signalfd. The set is computed anew at each call, so dispositions should not change
 * between block() and open().
 */
#include "platform/desktop/TerminationSet.h"

#include <pthread.h>
#include <sys/signalfd.h>

namespace tamarindle::terminationSet {

sigset_t asSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT})
        if (!isIgnored(signal)) sigaddset(&set, signal);
    return set;
}

bool isIgnored(int signal) {
    struct sigaction current {};
    // A null new action just queries. With SA_SIGINFO set, sa_handler is not the valid field.
    return ::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}

void block() {
    const sigset_t set = asSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblock() {
    const sigset_t set = asSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

Descriptor open() {
    const sigset_t set = asSet();
    Descriptor descriptor(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (descriptor.get() < 0) unblock();
    return descriptor;
}

}  // namespace tamarindle::terminationSet
