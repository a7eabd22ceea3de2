/*
 * Checks how the program's name, version text and data folder are read from the entries of an
 * Info.json, and what stands in when an entry is absent or not text. Most cases build a BundleInfo
 * from inline JSON; the last test loads the application folder of the build, which must be staged
 * before it runs.
 */
#include "app/shell/Brand.h"
#include "tests/BuildPaths.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace tamarindle {
namespace {

// Malformed JSON gives an empty object and no error, so a typo in a case would behave like "{}".
BundleInfo info(const char* json) { return BundleInfo(QJsonDocument::fromJson(json).object()); }

TEST(Brand, VersionStringTakesOnlyTextEntries) {
    struct Case {
        const char* info;
        const char* expected;
    };
    // The two parts fall back separately: a number or null counts as absent and becomes a dash,
    // even where it looks like a version.
    const Case cases[] = {
        {R"({"CFBundleShortVersionString": "2.0", "CFBundleVersion": "41"})", "2.0 (41)"},
        {R"({"CFBundleShortVersionString": "2.0"})", "2.0 (–)"},
        {R"({"CFBundleShortVersionString": 2.0, "CFBundleVersion": "41"})", "– (41)"},
        {R"({"CFBundleShortVersionString": null, "CFBundleVersion": 41})", "– (–)"},
        {"{}", "– (–)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Brand::versionString(info(c.info)).toStdString(), c.expected) << c.info;
}

TEST(Brand, AppNameFallsBackToTheProductName) {
    EXPECT_EQ(Brand::appName(info(R"({"CFBundleDisplayName": "Tamarindle Beta"})")), "Tamarindle Beta");
    EXPECT_EQ(Brand::appName(info(R"({"CFBundleDisplayName": ["Tamarindle"]})")), "Tamarindle");
    EXPECT_EQ(Brand::appName(BundleInfo()), "Tamarindle");
}

// Three steps: the identifier, then the display name, then the product name when there are no
// entries.
TEST(Brand, DataFolderIsNamedByTheIdentifierElseTheDisplayName) {
    EXPECT_EQ(info(R"({"CFBundleIdentifier": "com.tamarindle.Tamarindle", "CFBundleDisplayName": "T"})")
                  .dataFolderName(),
              "com.tamarindle.Tamarindle");
    EXPECT_EQ(info(R"({"CFBundleIdentifier": 7, "CFBundleDisplayName": "Tamarindle Beta"})").dataFolderName(),
              "Tamarindle Beta");
    EXPECT_EQ(BundleInfo().dataFolderName(), "Tamarindle");
}

TEST(Brand, StagedApplicationFolderNamesTheProject) {
    const auto staged = BundleInfo::load(TAMARINDLE_BINARY_DIR "/Tamarindle");
    EXPECT_EQ(Brand::appName(staged), TAMARINDLE_PROJECT_NAME);
    EXPECT_EQ(staged.text("CFBundleIdentifier"), "com.tamarindle.Tamarindle");
    const QString version = Brand::versionString(staged);
    EXPECT_TRUE(version.startsWith(TAMARINDLE_PROJECT_VERSION " (")) << version.toStdString();
    // A dash would mean that the version or build entry is missing or not text.
    EXPECT_FALSE(version.contains(u'–')) << version.toStdString();
    // A folder without Info.json has no entries.
    EXPECT_EQ(Brand::versionString(BundleInfo::load(TAMARINDLE_BINARY_DIR "/no-such-folder")), "– (–)");
}

}  // namespace
}  // namespace tamarindle
