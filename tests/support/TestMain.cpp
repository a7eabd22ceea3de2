#include <clocale>
#include <csignal>
#include <cstdio>
#include <locale>

#include <gtest/gtest.h>

// Every test program starts the way the program does: names are converted
// through a UTF-8 character locale (libarchive and ICU depend on it), and an
// ignored SIGCHLD inherited from the parent is reset, since it would make every
// wait for a child fail.
int main(int argc, char** argv) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) {
        std::fprintf(stderr, "The C.UTF-8 locale is missing.\n");
        return 2;
    }
    std::signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
