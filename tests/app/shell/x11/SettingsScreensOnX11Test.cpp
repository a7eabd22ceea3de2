/*
 * Runs the shared settings-tab check on X11, stopping first if Qt loaded another platform plugin.
 */
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "tests/app/shell/SettingsScreens.h"

namespace tamarindle {
namespace {

TEST(SettingsScreensOnX11, EachTabMappedAtItsSize) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    test::showEachSettingsTab();
}

}  // namespace
}  // namespace tamarindle
