#include <clocale>
#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"

// The main of the application layer's test programs: a QApplication on the
// offscreen platform (unless the environment names one), so widgets draw
// without a display, then the locale the program itself runs under.
int main(int argc, char** argv) {
    tamarindle::test::resetInheritedSignals();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    // The QApplication constructor set every category from the environment;
    // numbers must not follow it (libmpv refuses any LC_NUMERIC but C).
    if (!tamarindle::test::useUtf8CharacterLocale()) return 2;
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
