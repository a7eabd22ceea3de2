/*
 * Exercises the editor model's split rows, equal clips, snapshot times and item order through its
 * public calls. Each test opens a model from an EditorHarness, sets rows, a playhead position or a
 * clip count, triggers one action, then reads back the resulting lists, messages or undo count.
 * Tests that read or write decimals run their body under two locales, building a fresh harness
 * each time so that no state carries over.
 */
#include <gtest/gtest.h>

#include "app/editor/EditorModel.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/app/editor/EditorTestLocales.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::pngBytes;
using test::videoDetails;

const QString kUnreadable = "Enter a valid time in seconds for each split.";

TEST(EditorSplits, RowsReadAsPlainNumbers) {
    // An empty times list means the row is rejected. Spaces and tabs around a number are accepted
    // but a newline is not, and 1e400 fails because it overflows a double. Parsing does not check
    // the range: "-2e1" still gives -20.
    const struct {
        QString row;
        std::vector<double> times;
    } cases[] = {
        {" 12.5 ", {12.5}}, {"\t3\t", {3}},   {"+1.5", {1.5}}, {"3", {3}},    {"-2e1", {-20}},
        {"1,5", {}},        {"abc", {}},      {"", {}},        {"  ", {}},    {"3\n", {}},
        {"0x10", {}},       {"1e400", {}},    {"++1", {}},     {"1.5.2", {}},
    };
    test::underEachLocale([&] {
        EditorHarness editor;
        auto& model = editor.openLoadedMedia(ToolKind::splitVideo, "clip.mp4", videoDetails(20));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.row.toStdString());
            model.setSplitRows({c.row});
            EXPECT_EQ(model.parseSplitTimes(), c.times);
        }
        // An unreadable row is left out of the times, yet it still sets the validation message, so
        // the times alone don't show that the rows are valid.
        model.setSplitRows({"4.000", "x", "8.000"});
        EXPECT_EQ(model.parseSplitTimes(), (std::vector<double>{4, 8}));
        EXPECT_EQ(model.splitValidationMessage(), kUnreadable);
        // Both rows parse, but they are 0.01 s apart, under the 0.05 s minimum, so the spacing
        // message appears instead.
        model.setSplitRows({"4", "4.01"});
        EXPECT_EQ(model.splitValidationMessage(), "Add split points at least 0.05 seconds apart, inside the video.");
        model.setSplitRows({});
        EXPECT_EQ(model.splitValidationMessage(), std::nullopt);
    });
}

TEST(EditorSplits, ASplitIsAddedAtThePlayheadAwayFromTheOthers) {
    // The 0.05 s gap also applies to both ends: 19.96 leaves only 0.04 s of a 20 s video. A
    // refused add leaves the rows as typed ("5"), while a successful one rewrites them all, sorted
    // and with three decimals ("5.000").
    const struct {
        const char* name;
        QStringList rows;
        double position;
        bool media;
        QStringList expected;
    } cases[] = {
        {"0.049 s from a split", {"5"}, 5.049, true, {"5"}},
        {"0.06 s from a split", {"5"}, 5.06, true, {"5.000", "5.060"}},
        {"too close to the start", {}, 0.04, true, {}},
        {"too close to the end", {}, 19.96, true, {}},
        {"no duration yet", {}, 3, false, {}},
        {"unreadable rows are dropped", {"8.000", "x", "4.000"}, 6, true, {"4.000", "6.000", "8.000"}},
    };
    test::underEachLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EditorHarness editor;
            EditorLoadResult result;
            // Without media the load still finishes, but there is no duration to check the
            // position against, so the add is refused.
            if (c.media) result.media = videoDetails(20);
            auto& model = editor.openLoaded(ToolKind::splitVideo, {"clip.mp4"}, result);
            model.setSplitRows(c.rows);
            model.setPosition(c.position);
            model.addSplitHere();
            EXPECT_EQ(model.splitRows(), c.expected);
        }
    });
    // Nothing while loading.
    EditorHarness editor;
    auto& model = editor.open(ToolKind::splitVideo, {"clip.mp4"});
    model.setPosition(3);
    EXPECT_FALSE(model.canAddSplitHere());
}

TEST(EditorSplits, EqualSplitsReplaceTheRows) {
    test::underEachLocale([&] {
        EditorHarness editor;
        auto& model = editor.openLoadedMedia(ToolKind::splitVideo, "clip.mp4", videoDetails(10));
        model.setSplitRows({"1"});
        // Three clips need two cuts: 10 / 3 gives 3.333 and 6.667, and the old row "1" goes.
        model.setEqualClips(3);
        // Set beforehand to prove that a successful call clears an old error.
        model.setError(QString("Earlier"));
        model.setEqualSplits();
        EXPECT_EQ(model.splitRows(), (QStringList{"3.333", "6.667"}));
        EXPECT_EQ(model.error(), std::nullopt);

        // A refused count reports an error and keeps the previous rows.
        model.setEqualClips(1);
        model.setEqualSplits();
        EXPECT_EQ(model.error(), "Choose at least two equal clips.");
        EXPECT_EQ(model.splitRows(), (QStringList{"3.333", "6.667"}));
    });
}

TEST(EditorSplits, SnapshotFramesStayApartAndInOrder) {
    test::underEachLocale([&] {
        EditorHarness editor;
        auto& model = editor.openLoadedMedia(ToolKind::videoSnapshots, "clip.mp4", videoDetails(10));
        model.setPosition(4);
        EXPECT_EQ(model.addSnapshotFrame(), std::nullopt);
        // A repeated add returns the time already held and changes nothing, so the undo count
        // stays at 1.
        EXPECT_EQ(model.addSnapshotFrame(), 4);
        EXPECT_EQ(model.options().times, (std::vector<double>{0, 4}));
        EXPECT_EQ(editor.undo.count(), 1);
        // A seek to a time gives the first frame at or after it.
        model.setPosition(3.9995);
        EXPECT_EQ(model.addSnapshotFrame(), 4);
        model.setPosition(4.0005);
        // The same 0.0005 s gap as before, but now past 4, so it counts as a new frame rather than
        // a duplicate.
        EXPECT_EQ(model.addSnapshotFrame(), std::nullopt);
        EXPECT_EQ(model.options().times, (std::vector<double>{0, 4, 4.0005}));

        // Beyond the last frame: the last frame's time, then sorted.
        model.setPosition(12);
        model.addSnapshotFrame();
        model.setPosition(2);
        model.addSnapshotFrame();
        // Position 12 lies past the 10 s video and is stored as 9.96; 2 was added last but sorts
        // into place.
        EXPECT_EQ(model.options().times, (std::vector<double>{0, 2, 4, 4.0005, model.lastFrameTime()}));
        EXPECT_DOUBLE_EQ(model.lastFrameTime(), 9.96);
    });
}

TEST(EditorSplits, MovingAnItemSwapsItWithItsNeighbour) {
    EditorHarness editor;
    EditorLoadResult result;
    // Two pictures for three files leave c.png without a thumbnail.
    for (QColor color : {Qt::red, Qt::green}) result.pictures.push_back(pngBytes(4, 4, color));
    auto& model = editor.openLoaded(ToolKind::createCollage, {"a.png", "b.png", "c.png"}, result);
    const auto urls = model.urls();
    const auto images = model.collageImages();

    // Moves past either end, or from an index that doesn't exist, do nothing and add no undo step,
    // as the final count of 2 confirms.
    model.moveItem(0, -1);
    model.moveItem(2, 1);
    model.moveItem(5, -1);
    EXPECT_EQ(model.urls(), urls);

    model.moveItem(0, 1);
    EXPECT_EQ(model.urls(), (std::vector<FileUrl>{urls[1], urls[0], urls[2]}));
    EXPECT_EQ(model.collageImages(), (QList<QImage>{images[1], images[0]}));
    // A file without a thumbnail moves alone.
    model.moveItem(1, 1);
    EXPECT_EQ(model.urls(), (std::vector<FileUrl>{urls[1], urls[2], urls[0]}));
    EXPECT_EQ(model.collageImages(), (QList<QImage>{images[1], images[0]}));
    EXPECT_EQ(editor.undo.count(), 2);
}

}  // namespace
}  // namespace tamarindle
