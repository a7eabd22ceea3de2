#include <clocale>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include <QApplication>
#include <QTranslator>
#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"

// The main of the application layer's test programs: a QApplication on the
// offscreen platform (unless the environment names one), so widgets draw
// without a display, then the locale the program itself runs under.
#if defined(__SANITIZE_ADDRESS__)
namespace {

// Mesa's GLX library and its DRI driver are unloaded when the display
// closes; the leak check then finds what their statics held, from a module
// it can no longer name. Kept loaded, they are checked as any library.
void keepMesaLoaded() {
    dlopen("libGLX_mesa.so.0", RTLD_LAZY | RTLD_NODELETE);
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace
#endif

int main(int argc, char** argv) {
    tamarindle::test::resetInheritedSignals();
    // The engine workers let the tests' stand-in helpers note what they are
    // asked in their own folder.
    setenv("TAMARINDLE_TEST_FAKE_HELPERS", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // A listing of the tests (the build's test discovery) needs no
    // application, and so no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    // The QApplication constructor set every category from the environment;
    // numbers must not follow it (libmpv refuses any LC_NUMERIC but C).
    if (!tamarindle::test::useUtf8CharacterLocale()) return 2;
    std::setlocale(LC_NUMERIC, "C");
    // The English plural forms the program installs at start, where the test
    // program carries them (the application's jobs library does).
    QTranslator pluralForms;
    if (pluralForms.load(QStringLiteral(":/translations/tamarindle_en.qm"))) QApplication::installTranslator(&pluralForms);
#if defined(__SANITIZE_ADDRESS__)
    keepMesaLoaded();
    const int result = RUN_ALL_TESTS();
    keepMesaLoaded();
    return result;
#else
    return RUN_ALL_TESTS();
#endif
}
