/*
 * Sets process-wide signal and locale state; call it before starting threads or children, which
 * inherit the signal mask set here.
 */
#include "tests/support/TestProcess.h"

#include <clocale>
#include <csignal>
#include <cstdio>

namespace tamarindle::test {

void resetInheritedSignals() {
    std::signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool useUtf8CharacterLocale() {
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) return true;
    std::fprintf(stderr, "The C.UTF-8 locale is missing.\n");
    return false;
}

}  // namespace tamarindle::test
