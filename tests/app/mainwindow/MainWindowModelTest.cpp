/*
 * Checks the main window's state without showing a window: the table of sections with their raw
 * values, titles and symbols, and the model that holds the current section, the tour flag and the
 * pending picker request. Signal spies count what a setter announces, which tells a real change
 * from a repeated one. Picker requests are told apart by their id and not by their files.
 */
#include "app/mainwindow/MainWindowModel.h"

#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/mainwindow/MainSection.h"
#include "app/shell/SymbolIcon.h"

namespace tamarindle {
namespace {

std::vector<FileUrl> files(std::initializer_list<const char*> paths) {
    std::vector<FileUrl> urls;
    for (const char* path : paths) urls.emplace_back(path);
    return urls;
}

TEST(MainSection, RawValuesTitlesAndSymbolsInSidebarOrder) {
    struct Row {
        MainSection section;
        const char* raw;
        const char* title;
        const char* symbol;
    };
    const Row rows[] = {{MainSection::home, "home", "Home", "house"},
                        {MainSection::tools, "tools", "Tools", "wand.and.stars"},
                        {MainSection::activity, "activity", "Activity", "clock.arrow.circlepath"},
                        {MainSection::formats, "formats", "Formats", "square.grid.3x3.square"}};
    // The sizes are asserted first because the loop indexes allMainSections() by the table's
    // length and would read past its end if a section were missing.
    ASSERT_EQ(allMainSections().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allMainSections()[i], row.section);
        EXPECT_EQ(rawValue(row.section), row.raw);
        EXPECT_EQ(mainSectionFromRawValue(row.raw), row.section);
        EXPECT_EQ(title(row.section), QString::fromUtf8(row.title));
        EXPECT_EQ(symbolName(row.section), row.symbol);
    }
    // The lookup is exact: an empty text, another case, an unknown name and a trailing space all
    // give no section.
    for (const char* text : {"", "Home", "settings", "home "}) EXPECT_EQ(mainSectionFromRawValue(text), std::nullopt);
}

TEST(MainSection, EverySymbolTheWindowShowsHasADrawing) {
    std::vector<std::string_view> names{"plus", "hand.draw", "link.circle.fill", "arrow.right", "questionmark.folder",
                                        "doc.on.doc", "magnifyingglass", "trash", "doc.fill",
                                        "menubar.arrow.up.rectangle"};
    for (const MainSection section : allMainSections()) names.push_back(symbolName(section));
    for (const std::string_view name : names) {
        // A name without a drawing gives a null icon, whose pixmap is empty, so the loops below
        // would count 0 painted pixels and the test would fail. More than 20 pixels with some
        // opacity show that a shape was drawn.
        const QImage image = symbolIcon(name, QColor(Qt::black)).pixmap(24, 24).toImage();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(painted, 20) << name;
    }
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
}

TEST(MainWindowModel, StartsOnHomeWithNothingPending) {
    MainWindowModel model;
    EXPECT_EQ(model.section(), MainSection::home);
    EXPECT_EQ(model.pickerSelection(), std::nullopt);
    EXPECT_FALSE(model.showOnboarding());
}

TEST(MainWindowModel, SectionAndTourSignalOnlyOnChangeThePickerAlways) {
    MainWindowModel model;
    QSignalSpy section(&model, &MainWindowModel::sectionChanged);
    QSignalSpy tour(&model, &MainWindowModel::showOnboardingChanged);
    QSignalSpy picker(&model, &MainWindowModel::pickerSelectionChanged);

    // Home and no tour are the starting values, so setting them again must stay silent.
    model.setSection(MainSection::home);
    model.setShowOnboarding(false);
    EXPECT_EQ(section.count(), 0);
    EXPECT_EQ(tour.count(), 0);

    model.setSection(MainSection::formats);
    model.setSection(MainSection::formats);
    model.setShowOnboarding(true);
    model.setShowOnboarding(true);
    EXPECT_EQ(section.count(), 1);
    EXPECT_EQ(tour.count(), 1);

    // The picker signals even from nothing to nothing: two calls, two signals.
    model.setPickerSelection(std::nullopt);
    model.setPickerSelection(std::nullopt);
    EXPECT_EQ(picker.count(), 2);
}

TEST(MainWindowModel, PresentMakesANewRequestEachTimeAndIgnoresNoFiles) {
    MainWindowModel model;
    QSignalSpy picker(&model, &MainWindowModel::pickerSelectionChanged);
    model.present({});
    EXPECT_EQ(picker.count(), 0);
    EXPECT_EQ(model.pickerSelection(), std::nullopt);

    const auto urls = files({"/tmp/b.png", "/tmp/a.png"});
    model.present(urls);
    ASSERT_TRUE(model.pickerSelection());
    // The id is copied because the next present() replaces the request it belongs to. The same
    // files then come back under a new id, still in the order given, b before a.
    const Uuid first = model.pickerSelection()->id;
    EXPECT_EQ(model.pickerSelection()->urls, urls);
    model.present(urls);
    EXPECT_EQ(picker.count(), 2);
    EXPECT_NE(model.pickerSelection()->id, first);
    EXPECT_EQ(model.pickerSelection()->urls, urls);
}

TEST(MainWindowModel, DismissingAReplacedRequestKeepsTheNewOne) {
    MainWindowModel model;
    model.present(files({"/tmp/a.png"}));
    const Uuid replaced = model.pickerSelection()->id;
    model.present(files({"/tmp/b.png"}));
    const Uuid current = model.pickerSelection()->id;

    // dismissPicker() clears the request only if the id is the current one. A picker that closes
    // late, after another drop has replaced its request, therefore can't take the new request
    // away.
    model.dismissPicker(replaced);
    ASSERT_TRUE(model.pickerSelection());
    EXPECT_EQ(model.pickerSelection()->id, current);
    model.dismissPicker(current);
    EXPECT_EQ(model.pickerSelection(), std::nullopt);
}

}  // namespace
}  // namespace tamarindle
