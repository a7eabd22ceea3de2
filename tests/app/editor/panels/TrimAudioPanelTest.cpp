/*
 * Checks the trim audio panel on two levels: pure functions that turn inputs into button states
 * and texts, and a live panel over a model whose silence detections are kept as requests until the
 * test answers them. A test acts through a widget, the model or the undo stack, lets the events
 * settle, then compares the running total of requests and the model's options. Because the answer
 * comes by hand, the time between request and result can be tested too. Panel, model and undo
 * stack hang on one harness, so a change made through one must show in the others.
 */
#include "app/editor/panels/TrimAudioPanel.h"

#include <ostream>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/app/editor/EditorTestLocales.h"
#include "tests/app/editor/panels/PanelFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;
using test::ShownPanel;
using Inputs = TrimAudioPanel::Inputs;

// The threshold follows automaticTrim alone, even while loading, whereas the switch waits for the
// load to end. A running detection or an error takes away play and apply but leaves the waveform
// and the switch.
TEST(TrimAudioPanelState, FollowsLoadingDetectionErrorAndAutomaticTrim) {
    const struct {
        Inputs inputs;
        bool waveform, toggle, threshold, play, apply;
    } rows[] = {
        {{.loading = true}, false, false, false, false, false},
        {{.loading = true, .automaticTrim = true}, false, false, true, false, false},
        {{.loading = false}, true, true, false, true, true},
        {{.loading = false, .automaticTrim = true}, true, true, true, true, true},
        {{.loading = false, .detecting = true, .automaticTrim = true}, true, true, true, false, false},
        {{.loading = false, .hasError = true}, true, true, false, false, false},
    };
    for (const auto& row : rows) {
        const auto state = TrimAudioPanel::stateFor(row.inputs);
        EXPECT_EQ(state.showsWaveform, row.waveform);
        EXPECT_EQ(state.toggleEnabled, row.toggle);
        EXPECT_EQ(state.thresholdShown, row.threshold);
        EXPECT_EQ(state.playEnabled, row.play);
        EXPECT_EQ(state.applyEnabled, row.apply);
    }
    EXPECT_EQ(TrimAudioPanel::stateFor({.loading = false, .playing = true}).playTitle, "Pause");
    EXPECT_EQ(TrimAudioPanel::stateFor({.loading = false}).playTitle, "Play Selected Range");
    // Number formatting can differ in digits, signs and separators between locales; the text has
    // to be the same under each one.
    test::underEachLocale([] {
        EXPECT_EQ(TrimAudioPanel::thresholdText(-40), "-40 dB");
        // The fraction is cut off, not rounded: rounding -40.7 would give -41.
        EXPECT_EQ(TrimAudioPanel::thresholdText(-40.7), "-40 dB");
        // Rounding down would give -21 here, so the two values together admit only cutting toward
        // zero.
        EXPECT_EQ(TrimAudioPanel::thresholdText(-20.2), "-20 dB");
    });
}

struct LoadedTrimAudio {
    LoadedTrimAudio()
        : model(harness.openLoadedMedia(ToolKind::trimAudio, "voice.flac", test::videoDetails(4))), shown(model) {}

    // Settles first, so that a request still queued in the event loop is counted. Answered
    // requests stay in the list, which is why the tests compare a running total: 1, then 2, then
    // 3.
    std::size_t detections() {
        test::settle();
        return harness.work->silences.size();
    }
    // Answers the newest request. The first settle lets a queued request arrive, the second lets
    // its result reach the model and the panel. A failed ASSERT leaves this helper only; the
    // calling test goes on.
    void answerDetection(double start, double end) {
        test::settle();
        ASSERT_FALSE(harness.work->silences.empty());
        harness.work->silences.back().answer(EditorWork::SoundRange{start, end});
        test::settle();
    }

    // The order of these members matters: the model comes out of the harness and the panel shows
    // the model, so they are built in this order and the panel is destroyed first.
    EditorHarness harness;
    EditorModel& model;
    ShownPanel<TrimAudioPanel> shown;
};

TEST(TrimAudioPanel, EachChangeOfTheDetectionOptionsDetectsOnceWhoeverMadeIt) {
    LoadedTrimAudio t;
    auto* panel = t.shown.panel;
    EXPECT_TRUE(panel->showsWaveform());
    EXPECT_FALSE(panel->thresholdSlider()->isVisible());

    panel->automaticTrim()->click();
    EXPECT_EQ(t.detections(), 1u);
    EXPECT_TRUE(panel->thresholdSlider()->isVisible());
    EXPECT_EQ(panel->thresholdLabel()->text(), "-40 dB");
    EXPECT_FALSE(panel->primaryButton()->isEnabled());
    // Return never applies while a detection runs.
    t.shown.pressReturn(panel->automaticTrim());
    EXPECT_TRUE(t.harness.saved.empty());
    t.shown.screenshot("editor-trim-audio-detecting");

    // The detection's own start and end start nothing.
    t.answerDetection(1, 3);
    // The start went from 0 to 1 by the answer, yet the total stays at 1. If the range counted as
    // a detection option, each answer would ask for the next detection without end.
    EXPECT_EQ(t.detections(), 1u);
    EXPECT_DOUBLE_EQ(t.model.options().start, 1);
    EXPECT_TRUE(panel->primaryButton()->isEnabled());
    t.shown.screenshot("editor-trim-audio-trimmed");

    panel->thresholdSlider()->setFocus();
    // One key press moves the slider one step, from -40 to -39, and that new threshold needs a new
    // detection.
    QTest::keyClick(panel->thresholdSlider(), Qt::Key_Right);
    EXPECT_EQ(t.detections(), 2u);
    EXPECT_EQ(panel->thresholdLabel()->text(), "-39 dB");
    t.answerDetection(1.1, 2.9);

    // Undo of the threshold: the slider and the label go back, one
    // detection runs, and the history stays whole.
    const int steps = t.harness.undo.count();
    t.harness.undo.undo();
    EXPECT_DOUBLE_EQ(t.model.options().silenceThreshold, -40);
    EXPECT_EQ(panel->thresholdSlider()->value(), -40);
    EXPECT_EQ(panel->thresholdLabel()->text(), "-40 dB");
    EXPECT_EQ(t.detections(), 3u);
    EXPECT_EQ(t.harness.undo.count(), steps);
    // A push onto the stack drops the undone steps. Had the undo or the detection it started
    // pushed a step of its own, this redo could not bring back -39. The third detection is still
    // unanswered at this point.
    t.harness.undo.redo();
    test::settle();
    EXPECT_DOUBLE_EQ(t.model.options().silenceThreshold, -39);
}

TEST(TrimAudioPanel, DraggingAHandleTurnsAutomaticTrimOffOnceAndRangeChangesDetectNothing) {
    LoadedTrimAudio t;
    auto* panel = t.shown.panel;
    // By hand, automatic trimming off: no detection.
    t.model.setTrimBound(EditorModel::TrimBound::start, 0.5);
    EXPECT_EQ(t.detections(), 0u);

    panel->automaticTrim()->click();
    EXPECT_EQ(t.detections(), 1u);
    t.answerDetection(1, 3);
    // A handle turns it off: one detection call, which restores the range
    // chosen by hand with the dragged end.
    t.model.setTrimBound(EditorModel::TrimBound::end, 2.5);
    test::settle();
    EXPECT_FALSE(panel->automaticTrim()->isChecked());
    EXPECT_FALSE(panel->thresholdSlider()->isVisible());
    EXPECT_EQ(t.detections(), 1u);
    // The start stays at the detected 1, not at the 0.5 set before automatic trimming; the drag
    // replaces the end alone. Switching off by click is different: it brings back the whole range
    // chosen by hand, as the undo test below shows.
    EXPECT_DOUBLE_EQ(t.model.options().start, 1);
    EXPECT_DOUBLE_EQ(t.model.options().end, 2.5);
    EXPECT_FALSE(t.model.detectingSilence());
}

// What one undo step holds in the trim audio panel.
struct TrimState {
    bool automatic;
    double threshold, start, end;
    // Compares the doubles exactly. That works because undo has to put back the stored values, not
    // calculate them again.
    bool operator==(const TrimState&) const = default;
    // GoogleTest finds this by argument-dependent lookup and prints readable values when a
    // comparison fails.
    friend void PrintTo(const TrimState& state, std::ostream* out) {
        *out << (state.automatic ? "automatic " : "by hand ") << state.threshold << " dB, " << state.start << " to "
             << state.end;
    }
};

TrimState trimState(const EditorModel& model) {
    const ToolOptions& options = model.options();
    return {options.automaticTrim, options.silenceThreshold, options.start, options.end};
}

// The switch, the threshold and the switch off again are one step each,
// with the range the detection brought: undo goes back one action at a
// time, and the detections undo starts bring back the range already there.
TEST(TrimAudioPanel, EachActionWithItsDetectionIsOneUndoStep) {
    LoadedTrimAudio t;
    auto* panel = t.shown.panel;
    // states[n] is the state after n actions, so undoing action n has to give states[n - 1].
    std::vector<TrimState> states{trimState(t.model)};
    EXPECT_EQ(states[0], (TrimState{false, -40, 0, 4}));

    t.model.setTrimBound(EditorModel::TrimBound::start, 0.5);
    states.push_back(trimState(t.model));
    panel->automaticTrim()->click();
    t.answerDetection(1, 3);
    // Recorded after the answer, so the detected range belongs to the state of the switch.
    states.push_back(trimState(t.model));
    EXPECT_EQ(states.back(), (TrimState{true, -40, 1, 3}));
    panel->thresholdSlider()->setFocus();
    QTest::keyClick(panel->thresholdSlider(), Qt::Key_Right);
    t.answerDetection(1.1, 2.9);
    states.push_back(trimState(t.model));
    panel->automaticTrim()->click();
    // Switching off asks for no detection, so there is nothing to answer here.
    test::settle();
    states.push_back(trimState(t.model));
    EXPECT_EQ(states.back(), (TrimState{false, -39, 0.5, 4})) << "the range chosen by hand";
    // Four actions, four steps: the start, the switch on, the threshold and the switch off. The
    // two detections between them add none.
    EXPECT_EQ(t.harness.undo.count(), 4);

    // Each undo gives the state before the action exactly; where it starts
    // a detection, the result is the range the state holds already.
    const std::pair<double, double> redetected[] = {{1.1, 2.9}, {1, 3}};
    for (std::size_t step = states.size() - 1; step > 0; --step) {
        t.harness.undo.undo();
        test::settle();
        EXPECT_EQ(trimState(t.model), states[step - 1]) << "undo of action " << step;
        EXPECT_EQ(panel->automaticTrim()->isChecked(), states[step - 1].automatic);
        if (t.model.detectingSilence()) {
            const auto [start, end] = redetected[states.size() - 1 - step];
            t.answerDetection(start, end);
            EXPECT_EQ(trimState(t.model), states[step - 1]);
        }
        if (step == 2) t.shown.screenshot("editor-trim-audio-undone-to-hand-range");
    }
    EXPECT_EQ(t.harness.undo.count(), 4);
    EXPECT_FALSE(t.harness.undo.canUndo());
    for (std::size_t step = 1; step < states.size(); ++step) {
        t.harness.undo.redo();
        test::settle();
        EXPECT_EQ(trimState(t.model), states[step]) << "redo of action " << step;
        // Actions 2 and 3 end with automatic trimming on. An answer that pushed a step here would
        // drop the steps still to be redone.
        if (t.model.detectingSilence()) t.answerDetection(states[step].start, states[step].end);
    }
    EXPECT_EQ(t.harness.undo.count(), 4);
}

// An undo while the detection runs takes the switch back at once; the late
// result changes nothing and leaves the redo whole. Redone, the switch
// detects again, and its range joins its step.
TEST(TrimAudioPanel, UndoWhileDetectingDropsTheLateResult) {
    LoadedTrimAudio t;
    auto* panel = t.shown.panel;
    const TrimState opened = trimState(t.model);
    panel->automaticTrim()->click();
    ASSERT_EQ(t.detections(), 1u);
    ASSERT_TRUE(t.model.detectingSilence());

    t.harness.undo.undo();
    test::settle();
    EXPECT_EQ(trimState(t.model), opened);
    EXPECT_FALSE(t.model.detectingSilence());
    // The request made before the undo, answered only now that the switch is off again.
    t.harness.work->silences.front().answer(EditorWork::SoundRange{1, 3});
    test::settle();
    EXPECT_EQ(trimState(t.model), opened);
    EXPECT_TRUE(t.harness.undo.canRedo());

    t.harness.undo.redo();
    EXPECT_EQ(t.detections(), 2u);
    t.answerDetection(1, 3);
    EXPECT_EQ(trimState(t.model), (TrimState{true, -40, 1, 3}));
    // The redone switch and its new range still share the one step, so the single undo below takes
    // both back.
    EXPECT_EQ(t.harness.undo.count(), 1);
    t.harness.undo.undo();
    test::settle();
    EXPECT_EQ(trimState(t.model), opened);
}

TEST(TrimAudioPanel, WhileLoadingTheWaveformWaits) {
    EditorHarness harness;
    // Unlike openLoadedMedia, open leaves the file loading, so the panel is seen before its media
    // details arrive.
    EditorModel& model = harness.open(ToolKind::trimAudio, {"voice.flac"});
    ShownPanel<TrimAudioPanel> shown(model);
    EXPECT_FALSE(shown.panel->showsWaveform());
    EXPECT_FALSE(shown.panel->automaticTrim()->isEnabled());
    EXPECT_FALSE(shown.panel->playButton()->isEnabled());
    EXPECT_FALSE(shown.panel->primaryButton()->isEnabled());
    shown.screenshot("editor-trim-audio-loading");
}

}  // namespace
}  // namespace tamarindle
