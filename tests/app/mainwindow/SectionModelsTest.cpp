/*
 * Checks the plain models behind the main window's sections, without building any widgets: tool
 * families and their search, file checks for a chosen tool, the format catalogue, flow layout,
 * tour pages and the frames of the gesture film. Most are pure functions of their arguments, so
 * tables of inputs and expected values suffice. The tool families and the tour pages keep state
 * between calls, and there the order of the calls is part of the test. Helpers flatten nested
 * lists so that order and content are compared together.
 */
#include <set>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/jobs/WheelAction.h"
#include "app/mainwindow/FlowLayout.h"
#include "app/mainwindow/FormatCatalog.h"
#include "app/mainwindow/GestureDemoFrame.h"
#include "app/mainwindow/OnboardingPages.h"
#include "app/mainwindow/ToolFamilies.h"
#include "app/mainwindow/ToolSelection.h"

namespace tamarindle {
namespace {

// Joins the tools of the families in display order, so one comparison covers both the order of the
// families and the order within each.
std::vector<ToolKind> allShown(const ToolFamilies& families) {
    std::vector<ToolKind> shown;
    for (const auto family : families.families())
        for (const ToolKind tool : families.tools(family)) shown.push_back(tool);
    return shown;
}

// The model goes on listing a family when a search leaves it without tools, so the empty ones are
// skipped here.
std::vector<std::string_view> shownFamilies(const ToolFamilies& families) {
    std::vector<std::string_view> shown;
    for (const auto family : families.families())
        if (!families.tools(family).empty()) shown.push_back(family);
    return shown;
}

TEST(ToolFamilies, ShowSixFamiliesAndAllTwentyToolsInOrder) {
    ToolFamilies families;
    using T = ToolKind;
    EXPECT_EQ(shownFamilies(families),
              (std::vector<std::string_view>{"Any File", "Images", "Video", "Audio", "Documents", "Archives"}));
    EXPECT_EQ(families.tools("Video"), (std::vector<ToolKind>{T::muteVideo, T::trimVideo, T::cropVideo,
                                                               T::changeVideoSpeed, T::joinVideos,
                                                               T::videoSnapshots, T::splitVideo}));
    EXPECT_EQ(families.tools("Audio"),
              (std::vector<ToolKind>{T::normalizeAudio, T::audioToVideo, T::trimAudio, T::audioChannels}));
    const auto shown = allShown(families);
    EXPECT_EQ(shown.size(), 20u);
    // A set drops duplicates, so 20 entries in both the list and the set means that no tool
    // appears twice.
    EXPECT_EQ(std::set<ToolKind>(shown.begin(), shown.end()).size(), 20u) << "each tool in one family";
    EXPECT_TRUE(families.tools("Unknown").empty());
    EXPECT_TRUE(families.tools("images").empty()) << "family names compare exactly";

    // The order of the families is the list's.
    const ToolFamilies reversed({"Archives", "Any File"});
    // The list given to the constructor picks the families as well as ordering them: Archives
    // gives one tool and Any File two, and nothing else appears.
    EXPECT_EQ(allShown(reversed), (std::vector<ToolKind>{T::extractArchive, T::compress, T::removeMetadata}));
}

TEST(ToolFamilies, SearchFindsTitlesThenDescriptionsInAnyCase) {
    ToolFamilies families;
    families.setSearch("silence");  // only in Trim Audio's "Cut silence or pick a range."
    EXPECT_EQ(allShown(families), std::vector<ToolKind>{ToolKind::trimAudio});
    EXPECT_EQ(shownFamilies(families), std::vector<std::string_view>{"Audio"});

    families.setSearch("pdf");
    // The matches keep the order of the families, not that of how well they match, so Compress
    // from Any File comes before the PDF tools.
    const auto lower = allShown(families);
    families.setSearch("PDF");
    EXPECT_EQ(allShown(families), lower);
    EXPECT_EQ(lower, (std::vector<ToolKind>{ToolKind::compress, ToolKind::createPDF, ToolKind::readQRCode,
                                            ToolKind::splitPDF, ToolKind::mergePDF}));

    families.setSearch("zebra");
    EXPECT_FALSE(families.hasMatches());
    EXPECT_TRUE(shownFamilies(families).empty());

    // An empty search is no filter at all, and the result must equal that of a fresh model, with
    // nothing left over from the earlier searches.
    families.setSearch("");
    EXPECT_TRUE(families.hasMatches());
    EXPECT_EQ(allShown(families), allShown(ToolFamilies()));
}

TEST(ToolSelection, TheChooserAsksForWhatTheToolTakes) {
    const auto join = toolSelection::chooserRequest(ToolKind::joinVideos);
    EXPECT_EQ(join.title, "Join Videos");
    EXPECT_EQ(join.message, "Choose two or more files.");
    // Each letter is written as a pair of cases, so that a case-sensitive file filter also accepts
    // names such as CLIP.MP4; the digit needs no pair.
    EXPECT_TRUE(join.patterns.contains("*.[mM][pP]4"));
    EXPECT_FALSE(join.patterns.contains("*.[pP][nN][gG]"));

    const auto trim = toolSelection::chooserRequest(ToolKind::trimAudio);
    EXPECT_EQ(trim.message, "Cut silence or pick a range.");
    EXPECT_TRUE(trim.patterns.contains("*.[mM][pP]3"));
}

TEST(ToolSelection, RefusesWhatTheToolCannotUseAndSaysWhy) {
    // Nothing creates these files, so the outcome rests on their names.
    const auto files = [](std::initializer_list<const char*> names) {
        std::vector<FileUrl> made;
        for (const char* name : names) made.emplace_back(std::string("/tmp/") + name);
        return made;
    };
    // The two refusals differ in their advice: a joining tool asks for more files, the others
    // mention working on one file at a time.
    const toolSelection::Refusal several{"Join Videos can’t use this selection",
                                         "Choose two or more files of a supported type."};
    const auto oneAtATime = [](const QString& title) {
        return toolSelection::Refusal{
            title + " can’t use this selection",
            "Choose files of a supported type. Editing tools work on one file at a time."};
    };
    // An empty refusal means that the selection is accepted. A single unsupported file refuses the
    // whole selection, as a.mp4 with b.unknown shows. Compress takes two PNGs but not a PNG with a
    // PDF, and then gives the same advice as the editing tools.
    const struct {
        ToolKind tool;
        std::vector<FileUrl> files;
        std::optional<toolSelection::Refusal> refusal;
    } cases[] = {
        {ToolKind::joinVideos, files({"a.mp4"}), several},
        {ToolKind::joinVideos, files({"a.mp4", "b.mov"}), std::nullopt},
        {ToolKind::joinVideos, files({"a.mp4", "b.unknown"}), several},
        {ToolKind::trimVideo, files({"a.mp4", "b.mp4"}), oneAtATime("Trim Video")},
        {ToolKind::trimVideo, files({"a.mp4"}), std::nullopt},
        {ToolKind::trimVideo, files({"a.png"}), oneAtATime("Trim Video")},
        {ToolKind::compress, files({"a.png", "b.png"}), std::nullopt},
        {ToolKind::compress, files({"a.png", "b.pdf"}), oneAtATime("Compress")},
    };
    for (const auto& c : cases) {
        // Names the tool and the number of files in a failure, as the rows are otherwise hard to
        // tell apart.
        SCOPED_TRACE(testing::Message() << c.tool.rawValue() << " with " << c.files.size() << " files");
        EXPECT_EQ(toolSelection::check(c.tool, c.files), c.refusal);
    }
}

// Reduces each section to its category and the names of its rows. Sections without a match do not
// come back from the catalogue, so a search that finds nothing gives an empty list.
std::vector<std::pair<std::string_view, QStringList>> namesBySection(const QString& search) {
    std::vector<std::pair<std::string_view, QStringList>> shown;
    for (const auto& section : formatCatalog::sections(search)) {
        QStringList names;
        for (const FileFormat format : section.formats) names += formatCatalog::row(format).name;
        shown.emplace_back(section.category, names);
    }
    return shown;
}

TEST(FormatCatalog, ListsEveryFormatByCategoryAndSearchesNamesOnly) {
    const auto all = namesBySection("");
    // Must stop the test on failure, because fixed positions up to 4 are read below.
    ASSERT_EQ(all.size(), 5u);
    std::size_t count = 0;
    for (const auto& [category, names] : all) count += static_cast<std::size_t>(names.size());
    EXPECT_EQ(count, 29u);
    EXPECT_EQ(all[0], (std::pair<std::string_view, QStringList>{
                          "Images", {"JPG", "PNG", "WEBP", "HEIC", "AVIF", "BMP", "TIFF", "SVG"}}));
    EXPECT_EQ(all[1].first, "Documents");
    EXPECT_EQ(all[4].first, "Archives");

    // BMP holds "mp" too.
    EXPECT_EQ(namesBySection("mp"), (std::vector<std::pair<std::string_view, QStringList>>{
                                        {"Images", {"BMP"}}, {"Audio", {"MP3"}}, {"Video", {"MP4"}}}));
    // The search ignores case, although the names are shown in capitals.
    EXPECT_EQ(namesBySection("MP"), namesBySection("mp"));
    EXPECT_TRUE(namesBySection("jpeg").empty()) << "only the raw value is searched";
    EXPECT_TRUE(namesBySection("Convert").empty()) << "not the row’s words";
}

TEST(FormatCatalog, ARowSaysWhatTheFormatConvertsToAndWhichToolsTakeIt) {
    const auto docx = formatCatalog::row(FileFormat::docx);
    EXPECT_EQ(docx.name, "DOCX");
    EXPECT_TRUE(docx.conversions.isEmpty());
    QStringList docxTools;
    // The expected titles come from the tool table itself, so this holds the row to that table and
    // its order without repeating a list that may grow.
    for (const ToolKind tool : ToolKind::tools({FileFormat::docx})) docxTools += WheelAction::toolTitle(tool);
    EXPECT_EQ(docx.tools, docxTools);
    // With no conversions to name, the spoken text says so in words instead of leaving an empty
    // list.
    EXPECT_TRUE(docx.accessibleText().startsWith("DOCX. Input only for tools"));

    const auto png = formatCatalog::row(FileFormat::png);
    QStringList targets;
    // The row must show the targets in the format's own order, in capitals; the same list then
    // builds the expected spoken text.
    for (const FileFormat target : FileFormat(FileFormat::png).conversionTargets())
        targets += QString::fromUtf8(target.rawValue().data()).toUpper();
    EXPECT_EQ(png.conversions, targets);
    EXPECT_TRUE(png.tools.contains("Crop Image"));
    EXPECT_TRUE(png.accessibleText().startsWith("PNG. Converts to " + targets.join(", ") + ". Tools: "));
}

TEST(FlowLayout, WrapsAtTheWidthAndKeepsAnOversizedItemAloneOnItsRow) {
    using A = FlowLayout::Arrangement;
    // The spacing is 4 throughout, both between items in a row and between rows. No width means
    // that rows are never broken.
    const auto arrange = [](std::optional<qreal> width, std::vector<QSizeF> sizes) {
        return FlowLayout::arrange(width, sizes, 4);
    };
    // Compares the top left corner of each item and the size of the whole arrangement.
    const auto expect = [](const A& got, std::vector<QPointF> positions, QSizeF size) {
        EXPECT_EQ(got.positions, positions);
        EXPECT_EQ(got.size, size);
    };
    // A third chip would need 64 + 4 + 30 = 98, more than 70. Its row starts at 16 + 4 = 20, and
    // the total height is 20 + 16 = 36.
    const QSizeF chip(30, 16);
    // 30 + 4 + 30 = 64 fits in 70; the third goes to a new row 4 below.
    expect(arrange(70, {chip, chip, chip}), {{0, 0}, {34, 0}, {0, 20}}, {64, 36});
    // Unbounded: one row.
    expect(arrange(std::nullopt, {chip, chip, chip}), {{0, 0}, {34, 0}, {68, 0}}, {98, 16});
    // A first item wider than the row stays where it is, and the next goes
    // below it; the reported width is the widest row.
    expect(arrange(50, {{120, 16}, chip}), {{0, 0}, {0, 20}}, {120, 36});
    // The wide item does not fit after the chip, so it moves down to 16 + 4 = 20 and overflows
    // there alone. The order of the two items changes neither the positions nor the size.
    expect(arrange(50, {chip, {120, 16}}), {{0, 0}, {0, 20}}, {120, 36});
    // Rows are as high as their highest item.
    expect(arrange(70, {{30, 10}, {30, 22}, chip}), {{0, 0}, {34, 0}, {0, 26}}, {64, 42});
    // No items give a size of zero, with no spacing counted.
    expect(arrange(70, {}), {}, {0, 0});
}

TEST(OnboardingPages, GoThroughThreePagesToCompletion) {
    OnboardingPages pages;
    EXPECT_EQ(pages.page(), 0);
    EXPECT_FALSE(pages.showsBack());
    EXPECT_EQ(pages.primaryTitle(), "Continue");
    // Going back on the first page does nothing, so the page number cannot drop below 0.
    pages.goBack();
    EXPECT_EQ(pages.page(), 0);
    // The return value tells whether the tour is complete. It is false while there is a page to
    // move to, and true only when called on the last page.
    EXPECT_FALSE(pages.advance());
    EXPECT_TRUE(pages.showsBack());
    EXPECT_FALSE(pages.advance());
    EXPECT_EQ(pages.page(), 2);
    EXPECT_EQ(pages.primaryTitle(), "Get Started");
    EXPECT_TRUE(pages.advance()) << "the last page completes";
    // Completing leaves the page where it is, so ending the tour is up to the caller, and going
    // back still leads to page 1.
    EXPECT_EQ(pages.page(), 2);
    pages.goBack();
    EXPECT_EQ(pages.page(), 1);
}

TEST(OnboardingPages, TheSecondStepNamesTheShortcuts) {
    EXPECT_EQ(OnboardingPages::wheelSteps(1, 8)[1], "Hold Control for conversions, or Super for tools.");
    // Here 2 alone reads as Shift and 6 as Alt-Shift, so a value can stand for a combination of
    // keys, named in a fixed order.
    EXPECT_EQ(OnboardingPages::wheelSteps(2, 6)[1], "Hold Shift for conversions, or Alt-Shift for tools.");
    EXPECT_EQ(OnboardingPages::wheelSteps(2, 6)[0], "Start dragging any file in Files.");
}

// The times in the table are the turning points of one loop, in seconds: the file slides in until
// 0.8, the wheel opens until 1.2, the file moves onto the petal between 1.6 and 1.9, rests there
// until 2.8 and is back in the middle by 3.1. The later check at 32 + 1.9 lies ten full loops on,
// so it must match 1.9.
TEST(GestureDemoFrame, PlaysTheLoopAndStandsStillWhenMotionIsReduced) {
    const struct {
        double t;
        double opening;
        QPointF file;
        double light;
    } frames[] = {
        {0.0, 0, {-90, 0}, 0},     {0.4, 0, {-45, 0}, 0},   {0.8, 0, {0, 0}, 0},
        {1.0, 0.5, {0, 0}, 0},     {1.2, 1, {0, 0}, 0},     {1.6, 1, {0, 0}, 0},
        {1.9, 1, {34, -12}, 1},    {2.5, 1, {34, -12}, 1},  {2.8, 1, {34, -12}, 1},
        {3.1, 1, {0, 0}, 0},       {3.19, 1, {0, 0}, 0},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.t);
        const auto frame = GestureDemoFrame::atPhase(f.t);
        EXPECT_NEAR(frame.opening, f.opening, 1e-9);
        EXPECT_NEAR(frame.wheelOpacity, f.opening, 1e-9);
        // Opacity, scale and rotation all follow from the opening. At 1.0 seconds the opening is
        // 0.5, which gives a scale of 0.6 + 0.2 = 0.8 and a rotation of 0.5 * -30 = -15; fully
        // open, they are 1 and 0.
        EXPECT_NEAR(frame.wheelScale, 0.6 + 0.4 * f.opening, 1e-9);
        EXPECT_NEAR(frame.wheelRotation, (1 - f.opening) * -30, 1e-9);
        EXPECT_NEAR(frame.fileOffset.x(), f.file.x(), 1e-6);
        EXPECT_NEAR(frame.fileOffset.y(), f.file.y(), 1e-6);
        EXPECT_NEAR(frame.petalLight, f.light, 1e-6);
    }
    // Half way through the move onto the petal, eased.
    const auto moving = GestureDemoFrame::atPhase(1.75);
    // 1.75 is the middle of the move from 1.6 to 1.9, so the file is near half of 34, which is 17,
    // and the light near a half. The ranges are loose, so the exact easing curve may change as
    // long as it stays balanced around the middle.
    EXPECT_NEAR(moving.fileOffset.x(), 17, 0.5);
    EXPECT_GT(moving.petalLight, 0.4);
    EXPECT_LT(moving.petalLight, 0.6);

    // The clock wraps every 3.2 seconds.
    EXPECT_EQ(GestureDemoFrame::at(32 + 1.9, false).fileOffset, GestureDemoFrame::atPhase(1.9).fileOffset);
    // Still: the wheel open, the file in the centre, no petal lit, whatever
    // the clock says.
    for (const double seconds : {0.0, 0.3, 2.0, 100.7}) {
        // At 2.0 seconds the moving film has the petal lit, and 100.7 falls at 1.5 in its loop (31
        // * 3.2 = 99.2). The still frame ignores both, so exact comparison is fine.
        const auto still = GestureDemoFrame::at(seconds, true);
        EXPECT_EQ(still.opening, 1);
        EXPECT_EQ(still.fileOffset, QPointF(0, 0));
        EXPECT_EQ(still.petalLight, 0);
    }
}

}  // namespace
}  // namespace tamarindle
