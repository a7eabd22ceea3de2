#pragma once

#include <QAction>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QToolBar>
#include <gtest/gtest.h>

#include "app/shell/SettingsWindow.h"
#include "app/shell/WindowPresence.h"
#include "tests/app/shell/SettingsFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitUntil.h"

namespace tamarindle::test {

// The size the X server has mapped the window at, as xwininfo reports it.
inline QSize mappedSize(const QWidget& window) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window.winId())});
    if (!xwininfo.waitForFinished()) return {};
    const QString report = QString::fromUtf8(xwininfo.readAllStandardOutput());
    const auto number = [&](const char* field) {
        return QRegularExpression(QStringLiteral("%1: *(\\d+)").arg(QLatin1String(field))).match(report).captured(1).toInt();
    };
    return {number("Width"), number("Height")};
}

// Shows each tab as the user sees it and saves it as a screenshot: the
// window takes the pane's size exactly (General, Gesture, Output and Updates
// 520 wide at their content's height, Formats 600 by 360) and cannot be
// resized. On X11 the server maps it at that size.
inline void showEachSettingsTab() {
    SettingsFixture f;
    WindowPresence presence(f.preferences);
    SettingsWindowController controller({f.preferences, f.updater, presence});
    controller.show();
    SettingsWindow* window = controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QString platform = QGuiApplication::platformName();
    const bool x11 = platform == QLatin1String("xcb");
    if (x11) {
        ASSERT_TRUE(haveProgram("xwininfo"));
    }

    for (const SettingsTab tab : allSettingsTabs) {
        const QString label = settingsTabLabel(tab);
        SCOPED_TRACE(label.toStdString());
        window->toolBar().actions().at(static_cast<int>(tab))->trigger();
        const QWidget* pane = window->pane(tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->windowTitle(), settingsWindowTitle(tab));
        if (tab == SettingsTab::formats) {
            EXPECT_EQ(pane->size(), QSize(600, 360));
        } else {
            EXPECT_EQ(pane->width(), 520);
            EXPECT_EQ(pane->height(), pane->heightForWidth(520) > 0 ? pane->heightForWidth(520)
                                                                    : pane->sizeHint().height());
        }
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_EQ(window->size(), window->minimumSize());
        if (x11) {
            EXPECT_TRUE(waitUntil([&] { return mappedSize(*window) == window->size(); }))
                << "mapped at " << mappedSize(*window).width() << "x" << mappedSize(*window).height();
            QTest::qWait(50);
            saveScreenshot(window->screen()->grabWindow(window->winId()).toImage(),
                                 QStringLiteral("settings-%1-x11").arg(label.toLower()));
        } else {
            saveScreenshot(*window, QStringLiteral("settings-%1").arg(label.toLower()));
        }
    }

    // Opened again from the menu: the same window, the same tab.
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(window->selectedTab(), SettingsTab::updates);
    EXPECT_EQ(QApplication::topLevelWidgets().count(window), 1);
}

}  // namespace tamarindle::test
