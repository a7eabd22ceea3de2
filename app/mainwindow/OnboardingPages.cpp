/*
 * Supplies the welcome tour's words and steps through its pages without touching a widget. The
 * page index stays between 0 and lastPage, because goBack stops at the first page and advance at
 * the last.
 */
#include "app/mainwindow/OnboardingPages.h"

#include <QCoreApplication>

#include "app/jobs/Preferences.h"

namespace tamarindle {

namespace {

// The class is no QObject and has no tr of its own. The context name is part of the key to each
// translation, so changing it would lose them.
QString tr(const char* text) { return QCoreApplication::translate("OnboardingView", text); }

}  // namespace

QString OnboardingPages::primaryTitle() const { return isLastPage() ? tr("Get Started") : tr("Continue"); }

void OnboardingPages::goBack() {
    if (page_ > 0) --page_;
}

// From the first page the calls return false, false and true: the index goes to 1, then to 2, and
// stays there.
bool OnboardingPages::advance() {
    if (isLastPage()) return true;
    ++page_;
    return false;
}

QString OnboardingPages::welcomeTitle(const QString& appName) { return tr("Welcome to %1").arg(appName); }

QString OnboardingPages::welcomeText() {
    return tr("Convert and edit images, video, audio, PDFs and archives right on your computer. Nothing is "
              "uploaded, and your originals are never changed.");
}

QString OnboardingPages::wheelTitle() { return tr("The Petal Wheel"); }

std::array<QString, 3> OnboardingPages::wheelSteps(int conversionModifier, int toolsModifier) {
    return {
        tr("Start dragging any file in Files."),
        tr("Hold %1 for conversions, or %2 for tools.")
            .arg(Preferences::shortcutNames(conversionModifier), Preferences::shortcutNames(toolsModifier)),
        tr("Drop on a petal. The result appears beside the original."),
    };
}

QString OnboardingPages::wheelCancelHint() { return tr("Press Escape or let go of the keys to cancel."); }

QString OnboardingPages::wheelCopyHint() {
    constexpr int control = 1;
    // The key's name comes from shortcutNames, so it reads the same here as in the steps.
    return tr("To copy files into a folder with %1 while the wheel shows, drop them in its middle or outside its "
              "ring.")
        .arg(Preferences::shortcutNames(control));
}

QString OnboardingPages::trayTitle() { return tr("Always Within Reach"); }

QString OnboardingPages::trayText(const QString& appName) {
    // No tray on Linux hands drops to its icon.
    return tr("%1 lives in your system tray: open this window from there anytime. Drop files on the window, or "
              "hold the shortcut while you drag files anywhere.")
        .arg(appName);
}

QString OnboardingPages::openAtLoginTitle() { return tr("Open at login"); }

QString OnboardingPages::notifyTitle() { return tr("Notify me when work finishes in the background"); }

}  // namespace tamarindle
