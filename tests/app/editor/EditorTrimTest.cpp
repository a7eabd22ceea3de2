/*
 * Checks how a trim editor's range moves, by hand through setTrimBound and by silence detection,
 * which replaces the range and gives it back when switched off. The editor runs on a fake worker
 * that collects the detection requests in editor.work->silences and answers one when the test says
 * so, which lets a detection be held, replaced or answered late. Requests reach the worker, and
 * answers reach the model, during settle(), so that call stands between an action and the checks
 * on its outcome.
 */
#include <limits>

#include <gtest/gtest.h>

#include "app/editor/EditorModel.h"
#include "core/ConversionFailure.h"
#include "core/PreviewWorkspace.h"
#include "core/ProcessCancellation.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/app/editor/EditorTestLocales.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::settle;
using test::videoDetails;
using Bound = EditorModel::TrimBound;

TEST(EditorTrim, BoundsStayInsideTheFileAndApart) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // A moved bound stops 0.01 s short of the other one: a start dragged to 9 against an end of 8
    // lands on 7.99. The limits of the file win over that gap. With an end of 0.005 the gap would
    // ask for a start of -0.005, and the start stays at 0 instead.
    const struct {
        const char* name;
        bool media;
        double start, end;
        Bound bound;
        double time;
        double newStart, newEnd;
    } cases[] = {
        {"the start dragged past the end", true, 2, 8, Bound::start, 9, 7.99, 8},
        {"the end dragged before the start", true, 2, 8, Bound::end, 1, 2, 2.01},
        {"the end beyond the duration", true, 2, 8, Bound::end, 12, 2, 10},
        {"the start below 0", true, 2, 8, Bound::start, -1, 0, 8},
        {"a start before an end of 0.005 s", true, 0, 0.005, Bound::start, 3, 0, 0.005},
        {"a time that is not a number", true, 2, 8, Bound::start, nan, 2, 8},
        {"no media facts yet", false, 2, 8, Bound::end, 5, 2, 8},
    };
    test::underEachLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EditorHarness editor;
            EditorLoadResult result;
            // Without media the duration is unknown, and the bound is then expected to stay where
            // it was.
            if (c.media) result.media = videoDetails(10);
            auto& model = editor.openLoaded(ToolKind::trimVideo, {"clip.mp4"}, result);
            auto options = model.options();
            options.start = c.start;
            options.end = c.end;
            model.setOptions(options);
            // None of the cases puts its moved bound at 5, so a position still at 5 means the call
            // left it alone.
            model.setPosition(5);
            // The setup may have left steps on the stack, so only the difference from this count
            // is compared.
            const int steps = editor.undo.count();

            model.setTrimBound(c.bound, c.time);
            EXPECT_DOUBLE_EQ(model.options().start, c.newStart);
            EXPECT_DOUBLE_EQ(model.options().end, c.newEnd);
            // The case with the end at 0.005 changes neither bound and adds no undo step, yet it
            // still moves the position to 0 and records the manual range.
            const bool changed = c.newStart != c.start || c.newEnd != c.end;
            EXPECT_EQ(editor.undo.count(), steps + (changed ? 1 : 0));
            if (c.media && !std::isnan(c.time)) {
                // The bound's edge is shown and becomes the manual range.
                EXPECT_DOUBLE_EQ(model.position(), c.bound == Bound::start ? c.newStart : c.newEnd);
                EXPECT_DOUBLE_EQ(model.manualStart(), c.newStart);
                EXPECT_DOUBLE_EQ(model.manualEnd(), c.newEnd);
            } else {
                EXPECT_EQ(model.position(), 5);
            }
        }
    });
}

// A trim audio editor over a 10 s file whose manual range is 2...8.
EditorModel& openTrimAudio(EditorHarness& editor) {
    auto& model = editor.openLoadedMedia(ToolKind::trimAudio, "song.flac", videoDetails(10));
    // setTrimBound also records the manual range, which the tests below expect to get back after a
    // detection.
    model.setTrimBound(Bound::start, 2);
    model.setTrimBound(Bound::end, 8);
    return model;
}

void switchAutomaticTrim(EditorModel& model, bool on) {
    // Both directions need the option first and detectSilence() second. Switched on, the pair
    // starts a detection; switched off, it cancels one that is still running and puts the manual
    // range back.
    auto options = model.options();
    options.automaticTrim = on;
    model.setOptions(options);
    model.detectSilence();
}

TEST(EditorTrim, AutomaticTrimReplacesTheRangeAndSwitchingItOffRestoresIt) {
    EditorHarness editor;
    auto& model = openTrimAudio(editor);
    model.setError(QString("Earlier"));
    switchAutomaticTrim(model, true);
    // The model counts as detecting at once, before settle() hands the request to the worker.
    EXPECT_TRUE(model.detectingSilence());
    EXPECT_EQ(model.error(), std::nullopt);
    settle();
    ASSERT_EQ(editor.work->silences.size(), 1u);
    // The search covers the manual range 2...8 and not the whole 10 s file.
    const auto& input = editor.work->silences[0].input;
    EXPECT_EQ(input.source, model.urls()[0]);
    EXPECT_EQ(input.folder, model.workspace()->directory());
    EXPECT_EQ(input.start, 2);
    EXPECT_EQ(input.end, 8);
    EXPECT_EQ(input.threshold, -40);

    const int steps = editor.undo.count();
    editor.work->silences[0].answer(EditorWork::SoundRange{2.5, 7.25});
    settle();
    EXPECT_FALSE(model.detectingSilence());
    EXPECT_EQ(model.options().start, 2.5);
    EXPECT_EQ(model.options().end, 7.25);
    // The detected range joins the step of the switch.
    EXPECT_EQ(editor.undo.count(), steps);
    EXPECT_EQ(model.position(), 2.5);
    // The manual range is kept apart from the shown one, which is what makes the return to 2...8
    // below possible.
    EXPECT_EQ(model.manualStart(), 2);
    EXPECT_EQ(model.manualEnd(), 8);
    EXPECT_FALSE(model.workspace()->isActive(editor.work->silences[0].request->id()));

    switchAutomaticTrim(model, false);
    EXPECT_FALSE(model.detectingSilence());
    EXPECT_EQ(model.options().start, 2);
    EXPECT_EQ(model.options().end, 8);
    EXPECT_EQ(model.position(), 2);
}

TEST(EditorTrim, SwitchingOffBeforeTheResultTerminatesTheAnalysis) {
    EditorHarness editor;
    auto& model = openTrimAudio(editor);
    switchAutomaticTrim(model, true);
    settle();
    switchAutomaticTrim(model, false);
    ASSERT_EQ(editor.work->silences.size(), 1u);
    // Cancelling only marks the request. The worker still holds it and can answer later.
    EXPECT_TRUE(editor.work->silences[0].request->cancellation()->isCancelled());
    EXPECT_FALSE(model.detectingSilence());
    EXPECT_EQ(model.options().start, 2);
    EXPECT_EQ(model.options().end, 8);

    // Its late result, or failure, changes nothing.
    editor.work->silences[0].answer(EditorWork::SoundRange{3, 7});
    settle();
    EXPECT_EQ(model.options().start, 2);
    EXPECT_EQ(model.options().end, 8);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_FALSE(model.detectingSilence());

    // On and off again before the detection even began starts nothing.
    switchAutomaticTrim(model, true);
    // Both switches come before settle(), so the count below stays at the one request made
    // earlier.
    switchAutomaticTrim(model, false);
    settle();
    EXPECT_EQ(editor.work->silences.size(), 1u);
}

TEST(EditorTrim, OnlyTheLatestDetectionShowsItsOutcome) {
    EditorHarness editor;
    auto& model = openTrimAudio(editor);
    switchAutomaticTrim(model, true);
    settle();
    // A new threshold starts over.
    auto options = model.options();
    options.silenceThreshold = -30;
    model.setOptions(options);
    model.detectSilence();
    settle();
    auto& silences = editor.work->silences;
    ASSERT_EQ(silences.size(), 2u);
    EXPECT_TRUE(silences[0].request->cancellation()->isCancelled());
    EXPECT_EQ(silences[1].input.threshold, -30);

    // The current request fails first and the cancelled one succeeds after it. A model that simply
    // took the last answer would show 3...7 and lose the error.
    silences[1].answer(std::make_exception_ptr(ConversionFailure::invalid("The selected range is silent at this threshold.")));
    silences[0].answer(EditorWork::SoundRange{3, 7});
    settle();
    EXPECT_EQ(model.error(), "The selected range is silent at this threshold.");
    EXPECT_FALSE(model.detectingSilence());
    EXPECT_EQ(model.options().start, 2);
    EXPECT_EQ(model.options().end, 8);
    EXPECT_TRUE(model.options().automaticTrim);
}

TEST(EditorTrim, SettingABoundWhileOnKeepsTheDetectedRange) {
    EditorHarness editor;
    auto& model = openTrimAudio(editor);
    switchAutomaticTrim(model, true);
    settle();
    editor.work->silences[0].answer(EditorWork::SoundRange{3, 7});
    settle();

    // Moving a bound by hand switches automatic trim off without going back to 2...8. The other
    // bound keeps its detected value, and the resulting 3...6 becomes the new manual range.
    model.setTrimBound(Bound::end, 6);
    EXPECT_FALSE(model.options().automaticTrim);
    EXPECT_EQ(model.options().start, 3);
    EXPECT_EQ(model.options().end, 6);
    EXPECT_EQ(model.manualStart(), 3);
    EXPECT_EQ(model.manualEnd(), 6);
    EXPECT_EQ(model.position(), 6);
}

}  // namespace
}  // namespace tamarindle
