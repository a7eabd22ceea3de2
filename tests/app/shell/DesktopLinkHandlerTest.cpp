// Opening links, mail addresses and files where nothing can open them: the
// program's handler runs xdg-open (here a stand-in that fails like the real
// one does without a handler) and then shows what was to be opened, to copy.

#include "app/shell/DesktopLinkHandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/shell/Brand.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/OpenFailureAlert.h"
#include "platform/desktop/DesktopOpener.h"
#include "platform/desktop/FileManagerReveal.h"
#include "tests/app/shell/MenuFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempDir.h"
#include "tests/support/Traces.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle {
namespace {

using test::waitUntil;

// A stand-in for xdg-open that notes its argument and ends with the status.
std::filesystem::path fakeOpener(const test::TempDir& folder, int status) {
    const auto program = folder.write("exit-" + std::to_string(status) + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\nexit " +
                                                      std::to_string(status) + "\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

std::vector<QMessageBox*> shownAlerts() {
    std::vector<QMessageBox*> alerts;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window);
            box && box->objectName() == "openFailureAlert" && box->isVisible())
            alerts.push_back(box);
    return alerts;
}

void closeAlerts() {
    for (QMessageBox* box : shownAlerts()) box->close();
    QApplication::processEvents();
}

TEST(DesktopOpener, ReportsOnlyWhatNothingOpened) {
    const test::TempDir folder;
    struct Case {
        const char* name;
        std::filesystem::path program;
        bool fails;
    };
    const Case cases[] = {
        {"opened", fakeOpener(folder, 0), false},
        // xdg-open's "no method available" and "the action failed".
        {"no method", fakeOpener(folder, 3), true},
        {"missing xdg-open", folder / "nothing-here", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopOpener opener(QString::fromStdString(c.program.native()));
        bool failed = false;
        opener.open(QUrl("https://tamarindle.app/help?a=b c"), [&] { failed = true; });
        // The stand-in notes the link and exits; its end, reported once it
        // is reaped, is a failure only when it failed. A missing one fails
        // at once.
        const std::string log = c.program.native() + ".log";
        const std::string noted = "https://tamarindle.app/help?a=b%20c\n";
        ASSERT_TRUE(waitUntil([&] { return failed || test::descendantsOf(::getpid()).empty(); }));
        EXPECT_EQ(failed, c.fails);
        if (std::filesystem::exists(log)) {
            EXPECT_EQ(test::readFile(log), noted);
        }
        std::filesystem::remove(log);
    }
}

TEST(OpenFailureAlert, ShowsWhatToCopy) {
    const test::TempDir folder;
    const auto file = folder.write("50% off.jpg", "jpeg");
    struct Case {
        QUrl url;
        QString text, shown, copy;
    };
    const Case cases[] = {
        {Brand::helpPage(), "Couldn’t open the web page", Brand::helpPage().toString(), "Copy Link"},
        {Brand::supportMail(), "Couldn’t open your email program", "support@tamarindle.app", "Copy Address"},
        {QUrl::fromLocalFile(QString::fromStdString(folder.path().native())), "Couldn’t open the folder",
         QString::fromStdString(folder.path().native()), "Copy Path"},
        {QUrl::fromLocalFile(QString::fromStdString(file.native())), "Couldn’t open the file",
         QString::fromStdString(file.native()), "Copy Path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        const auto texts = OpenFailureAlert::textsFor(c.url);
        EXPECT_EQ(texts.text, c.text);
        EXPECT_EQ(texts.shown, c.shown);
        EXPECT_EQ(texts.copyButton, c.copy);
    }

    QMessageBox* box = OpenFailureAlert::show(Brand::helpPage());
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
    EXPECT_TRUE(box->informativeText().endsWith("\n\n" + Brand::helpPage().toString()));
    test::saveScreenshot(*box, "open-failure-alert");
    QPushButton* copy = nullptr;
    for (QAbstractButton* button : box->buttons())
        if (button->text() == "Copy Link") copy = qobject_cast<QPushButton*>(button);
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Brand::helpPage().toString());
    EXPECT_TRUE(waitUntil([] { return shownAlerts().empty(); }));
}

// Help, Contact Support, Privacy, Check for Updates (without an updater, the
// web site) and a folder shown in place of the file manager, each on a
// computer where nothing opens them: one alert each, with what was opened.
TEST(DesktopLinkHandler, EveryOpeningThatFailsShowsItsAlert) {
    const test::TempDir folder;
    DesktopOpener opener(QString::fromStdString(fakeOpener(folder, 3).native()));
    DesktopLinkHandler handler(opener);
    test::MenuFixture menu;
    const auto picture = folder.write("pictures/a.jpg", "jpeg");
    struct Case {
        const char* name;
        std::function<void()> open;
        QString shown;
    };
    const Case cases[] = {
        {"help", [&] { menu.commands->action(MenuCommand::showHelp)->trigger(); }, Brand::helpPage().toString()},
        {"support", [&] { menu.commands->action(MenuCommand::contactSupport)->trigger(); }, "support@tamarindle.app"},
        {"privacy", [&] { menu.commands->action(MenuCommand::showPrivacy)->trigger(); },
         Brand::privacyPage().toString()},
        {"updates", [&] { menu.updater.checkForUpdates(); }, Brand::website().toString()},
        {"show in files", [&] { FileManagerReveal::openParentFolders({FileUrl(picture)}); },
         QString::fromStdString((folder / "pictures").native())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        ASSERT_TRUE(waitUntil([] { return shownAlerts().size() == 1; }));
        EXPECT_TRUE(shownAlerts()[0]->informativeText().endsWith("\n\n" + c.shown))
            << shownAlerts()[0]->informativeText().toStdString();
        closeAlerts();
    }
}

}  // namespace
}  // namespace tamarindle
