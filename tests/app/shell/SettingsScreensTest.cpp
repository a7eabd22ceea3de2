/*
 * Runs the shared walk through the settings tabs as one test.
 */
#include <gtest/gtest.h>

#include "tests/app/shell/SettingsScreens.h"

namespace tamarindle {
namespace {

TEST(SettingsScreens, EachTabOffscreen) { test::showEachSettingsTab(); }

}  // namespace
}  // namespace tamarindle
