// The main menu's Undo and Redo keys in the staged program: a drag from
// press to release is one step, also while the focus sits in a text field.

#include <utility>

#include <gtest/gtest.h>

#include "tests/app/editor/program/EditorProgram.h"

namespace tamarindle {
namespace {

namespace fs = std::filesystem;
using test::Control;
using test::find;

// Gives these tests a suite name of their own. The fixture starts the program anew for each test
// and ends it afterwards, so no undo history passes from one test to the next.
class EditorUndoEndToEnd : public test::EditorProgram {};

TEST_F(EditorUndoEndToEnd, ControlZReachesTheEditorPastAnUneditedTextField) {
    // Removed as the test body ends, which is before TearDown stops the program.
    const test::TempDir folder;
    const fs::path picture = folder / "picture.png";
    ASSERT_EQ(test::runToEnd("convert", {"-size", "1600x900", "xc:teal", QString::fromStdString(picture.native())})
                  .status,
              0);
    ASSERT_TRUE(open({picture}));
    // An ASSERT inside pickTool returns from pickTool alone; this wrapper makes its failure end
    // the test as well. The wheel turns over "Convert to JPG" first because the crop tile lies
    // further down.
    ASSERT_NO_FATAL_FAILURE(test::pickTool("picture.png", "Crop Image", "Convert to JPG"));
    const QStringList inEditor = {"--window", "Crop Image — picture.png"};
    // An enabled Apply button shows that the editor has finished loading; find waits for it.
    ASSERT_TRUE(find("push button", "Apply", inEditor + QStringList{"--enabled"}));
    const auto caption = [&] {
        const auto shown = find("label", R"(\d+ × \d+ px)", inEditor + QStringList{"--regex"});
        return shown ? shown->name : QString();
    };
    const auto waitFor = [&](const std::function<bool(const QString&)>& wanted) {
        return test::waitUntil([&] { return wanted(caption()); });
    };
    ASSERT_EQ(caption(), "1600 × 900 px");

    // The X field takes the focus and keeps it while the picture's handle is
    // dragged: the field itself has nothing to undo.
    const auto field = find("text", "Crop X, pixels", inEditor);
    ASSERT_TRUE(field);
    test::click(*field);
    const auto handle = find("filler", "Resize crop", inEditor);
    ASSERT_TRUE(handle);
    // Four moves of 50 pixels left and 30 up each. These are screen pixels, so the resulting crop
    // size is read from the caption instead of being calculated.
    test::drag(*handle, {-200, -120});
    // Settled: the same size read twice.
    QString dragged;
    ASSERT_TRUE(waitFor([&](const QString& shown) {
        // exchange stores the new reading and returns the one before. The first changed size is
        // compared with an empty string and fails; the same size read again passes. The checks in
        // front keep an empty or unchanged caption from being stored.
        return !shown.isEmpty() && shown != "1600 × 900 px" && std::exchange(dragged, shown) == shown;
    }));
    test::saveScreen("editor-program-undo-dragged");

    // One key undoes the whole drag, one redoes it.
    test::keys({"ctrl+z"});
    // If each pointer move were its own step, one undo would leave a size in between instead of
    // the full picture.
    EXPECT_TRUE(waitFor([&](const QString& shown) { return shown == "1600 × 900 px"; }))
        << "Ctrl+Z left " << caption().toStdString();
    test::keys({"shift+ctrl+z"});
    EXPECT_TRUE(waitFor([&](const QString& shown) { return shown == dragged; })) << "Shift+Ctrl+Z did not redo";
    test::saveScreen("editor-program-undo-redone");
}

TEST_F(EditorUndoEndToEnd, OneTrimHandleDragOfFortyMovesIsUndoneByOneControlZ) {
    const test::TempDir folder;
    const fs::path clip = folder / "clip.mp4";
    // Ten seconds of test picture at 25 frames a second, which gives the "End 0:10.00" expected
    // below.
    ASSERT_EQ(test::runToEnd("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10",
                                        "-c:v", "libx264", "-pix_fmt", "yuv420p", QString::fromStdString(clip.native())})
                  .status,
              0);
    ASSERT_TRUE(open({clip}));
    ASSERT_NO_FATAL_FAILURE(test::pickTool("clip.mp4", "Trim Video"));
    const QStringList inEditor = {"--window", "Trim Video — clip.mp4"};
    ASSERT_TRUE(find("push button", "Apply", inEditor + QStringList{"--enabled"}));
    const auto endLabel = [&] {
        const auto shown = find("label", R"(End \d+:\d\d\.\d\d)", inEditor + QStringList{"--regex"});
        return shown ? shown->name : QString();
    };
    ASSERT_EQ(endLabel(), "End 0:10.00");
    const auto handle = find("slider", "Trim end", inEditor);
    ASSERT_TRUE(handle);
    // Forty moves of 4 pixels each, so a step per move would leave 39 of them after one undo.
    test::drag(*handle, {-160, 0}, 40);
    // Waits for the end to leave its first value, as the loop below would otherwise take two
    // readings of 0:10.00 for a settled drag.
    ASSERT_TRUE(test::waitUntil([&] { return endLabel() != "End 0:10.00"; }));
    // Settled: the same end read twice.
    QString dragged;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Read once, so that the value stored and the value compared are the same reading.
            const QString now = endLabel();
            return std::exchange(dragged, now) == now;
        },
        std::chrono::seconds(20)));
    test::saveScreen("editor-program-undo-trim-dragged");

    test::keys({"ctrl+z"});
    EXPECT_TRUE(test::waitUntil([&] { return endLabel() == "End 0:10.00"; }))
        << "one Ctrl+Z left " << endLabel().toStdString();
    test::saveScreen("editor-program-undo-trim-undone");
    test::keys({"shift+ctrl+z"});
    // The redo has to reach the settled end of the whole drag, not just some earlier value.
    EXPECT_TRUE(test::waitUntil([&] { return endLabel() == dragged; }));
}

}  // namespace
}  // namespace tamarindle
