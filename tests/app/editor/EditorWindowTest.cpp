/*
 * Drives whole editor windows with simulated keys, mouse drags and closes, and checks what comes
 * out of them: submitted jobs, undo steps, focus and stored collage settings. An editor's load
 * waits in harness.work->loads until the test answers it, and settle() then lets the model take
 * the answer in. An ordinary close defers the deletion of the window, so tests deliver the
 * DeferredDelete events themselves before they expect it to be gone. EditorWindow keeps one list
 * of open editors for the whole program, so editors left over from one step would show up in the
 * counts of the next.
 */
#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/editor/EditorWindow.h"
#include "app/editor/panels/PanelFrame.h"
#include "app/editor/panels/SnapshotsPanel.h"
#include "app/editor/panels/TrimVideoPanel.h"
#include "app/editor/ToolEditorView.h"
#include "app/editor/VideoTrimTimeline.h"
#include "app/shell/WindowPresence.h"
#include "app/editor/TrimHandleView.h"
#include "tests/app/editor/EditorFakes.h"
#include "tests/app/shell/MenuFixture.h"

namespace tamarindle {
namespace {

using test::EditorHarness;

// What the completion of an editor received, and whether its window was
// still open then.
struct Completions {
    // The returned function holds the address of this object, so a Completions has to outlive the
    // editors that received it. The tests declare it before the editor for that reason.
    EditorWindow::Completion completion() {
        return [this](const std::vector<FileUrl>& files, const ToolOptions& options) {
            runs.push_back({files, options});
            // Read while the completion runs, because the count afterwards could not tell whether
            // the window left the list before or after the job was submitted.
            editorsOpenAtRun = EditorWindow::openEditors().size();
        };
    }
    std::vector<std::pair<std::vector<FileUrl>, ToolOptions>> runs;
    std::size_t editorsOpenAtRun = 0;
};

// Panels for the test: a crop panel that shows the aspect it starts with,
// and a standard panel that shows the trim timeline.
PanelTable testPanels() {
    PanelTable table;
    const PanelBuilder crop = [](ToolEditorView& root) {
        auto* label = new QLabel(root.model().cropAspect());
        label->setObjectName("crop");
        label->setMinimumSize(400, 200);
        return label;
    };
    table.panels[ToolKind::cropImage] = crop;
    table.panels[ToolKind::cropVideo] = crop;
    table.standard = [](ToolEditorView& root) {
        auto* timeline = new VideoTrimTimeline(root.model(), root.palette().color(QPalette::Highlight));
        timeline->setMinimumWidth(480);
        return timeline;
    };
    return table;
}

// Opens an editor and leaves its load unanswered until load() is called, so a test can also look
// at the loading state. The harness is only referred to and must outlive this object.
struct OpenedEditor {
    OpenedEditor(EditorHarness& harness, ToolKind tool, const std::vector<std::string>& names,
                 Completions& completions, WindowPresence* presence = nullptr)
        : harness(harness), presence(harness.preferences()) {
        std::vector<FileUrl> files;
        // Files another editor opened already stay as they are.
        for (const auto& name : names)
            files.push_back(std::filesystem::exists(harness.folder / name) ? FileUrl(harness.folder / name)
                                                                           : harness.file(name));
        // Taken before opening, this is the index that the new editor's load will get. Several
        // editors can share one harness, each answering its own load.
        loadIndex = harness.work->loads.size();
        // The parameter hides the member of the same name. Without a presence from the caller, the
        // editor uses the one stored in this object.
        window = EditorWindow::open(tool, files, completions.completion(), harness.services(), table,
                                    presence ? presence : &this->presence);
        test::settle();
    }
    // Closes all open editors, not just this one, so with two of these objects the first to be
    // destroyed closes both windows. The body runs before the members are destroyed, so presence
    // and table still exist while the windows close.
    ~OpenedEditor() { EditorWindow::closeAll(); }

    // Answers this editor's load.
    void load(EditorLoadResult result = {.media = test::videoDetails(10)}) {
        // at() throws if the load was never requested, which fails the test instead of reading
        // past the end.
        harness.work->loads.at(loadIndex).answer(std::move(result));
        test::settle();
        // A fatal assertion returns from load() only; the test that called it goes on.
        ASSERT_FALSE(window->model().loading());
    }

    EditorHarness& harness;
    WindowPresence presence;
    std::size_t loadIndex;
    PanelTable table = testPanels();
    // Turns null when the window is deleted, which is how the tests see that the deletion has run.
    QPointer<EditorWindow> window;
};

// Closes the window as the user does, then lets the deferred deletion run.
void closeAndSettle(QWidget* window) {
    window->close();
    // Deferred deletions normally wait for control to return to an event loop. The test body runs
    // outside one, so they are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(EditorWindow, TitlesTheToolWithItsFileOrTheFileCount) {
    EditorHarness harness;
    // A single file is named in the title, while several are only counted.
    EXPECT_EQ(editorWindowTitle(ToolKind::trimVideo, {harness.file("clip.mp4")}), "Trim Video — clip.mp4");
    EXPECT_EQ(editorWindowTitle(ToolKind::joinVideos, {harness.file("a.mp4"), harness.file("b.mp4"),
                                                       harness.file("c.mp4")}),
              "Join Videos — 3 files");

    Completions completions;
    OpenedEditor editor(harness, ToolKind::joinVideos, {"a.mp4", "b.mp4", "c.mp4"}, completions);
    EXPECT_EQ(editor.window->windowTitle(), "Join Videos — 3 files");
    EXPECT_TRUE(editor.window->isWindow());
    EXPECT_EQ(editor.window->minimumSize(), QSize(400, 300));
    EXPECT_TRUE(editor.window->isVisible());
    // The window is centred on the part of the screen left free by panels and docks. Two pixels
    // allow for rounding when widths are halved, and the vertical position is not checked.
    const QRect available = editor.window->screen()->availableGeometry();
    EXPECT_LE(std::abs(editor.window->frameGeometry().center().x() - available.center().x()), 2);
}

TEST(EditorWindow, ClosingSubmitsNothingAndEndsTheEditor) {
    EditorHarness harness;
    Completions completions;
    OpenedEditor editor(harness, ToolKind::trimVideo, {"clip.mp4"}, completions);
    EditorModel& model = editor.window->model();
    // Copied now, because the model and its workspace go away with the window.
    const auto folder = model.workspace()->directory();
    ASSERT_TRUE(std::filesystem::exists(folder));
    ASSERT_EQ(EditorWindow::openEditors().size(), 1u);

    // Escape's callback closes it like the close button.
    model.onCancel()();
    // The window is deleted here, so the model reference must not be used after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.window.isNull());
    EXPECT_TRUE(EditorWindow::openEditors().empty());
    EXPECT_TRUE(completions.runs.empty());
    // The folder goes once the cancelled load has finished.
    harness.work->loads.clear();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(EditorWindow, ApplyClosesFirstThenRunsTheCompletionOnce) {
    EditorHarness harness;
    Completions completions;
    // Two editors share the same file, so the checks can tell whether only the applied one closes
    // and only its own completion runs.
    OpenedEditor first(harness, ToolKind::trimVideo, {"clip.mp4"}, completions);
    Completions others;
    OpenedEditor second(harness, ToolKind::trimVideo, {"clip.mp4"}, others);
    first.load();

    EditorModel& model = first.window->model();
    // apply() closes the window but defers its deletion, so the model reference stays valid for
    // the checks and for the second apply below.
    model.apply();
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_TRUE(model.isClosed());
    ASSERT_EQ(completions.runs.size(), 1u);
    EXPECT_EQ(completions.editorsOpenAtRun, 1u) << "only the other editor is open when the job is submitted";
    EXPECT_EQ(completions.runs[0].first, std::vector<FileUrl>{harness.file("clip.mp4")});
    // No bound was set, so the submitted end is the 10 s duration that came with the load.
    EXPECT_DOUBLE_EQ(completions.runs[0].second.end, 10);
    // A second apply before the deletion runs submits nothing more.
    model.apply();
    EXPECT_EQ(completions.runs.size(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.window.isNull());
    EXPECT_FALSE(second.window.isNull());
    EXPECT_TRUE(others.runs.empty());
}

TEST(EditorWindow, TheMainMenusUndoAndRedoActOnTheActiveEditor) {
    test::MenuFixture menu;
    EditorHarness harness;
    Completions completions;
    // Both editors report to the menu's own presence instead of one each, so the menu's commands
    // can follow whichever window is active.
    OpenedEditor first(harness, ToolKind::trimAudio, {"song.m4a"}, completions, &menu.presence);
    OpenedEditor second(harness, ToolKind::trimAudio, {"song.m4a"}, completions, &menu.presence);
    first.load();
    second.load();
    EditorWindow& a = *first.window;
    EditorWindow& b = *second.window;
    // Gives the inactive editor a step to undo. An undo sent to the wrong window would then show
    // in its start time.
    b.model().setTrimBound(EditorModel::TrimBound::start, 4);
    QApplication::setActiveWindow(&a);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&a));
    // The cast relies on testPanels(), where trimAudio has no entry of its own and gets the
    // standard timeline.
    auto* handle = static_cast<VideoTrimTimeline*>(a.rootView().panel())->startHandle();
    handle->setFocus();
    QAction* undo = menu.commands->action(MenuCommand::undo);
    QAction* redo = menu.commands->action(MenuCommand::redo);
    EXPECT_FALSE(undo->isEnabled()) << "this editor has no history yet";
    QSignalSpy undoState(&a, &EditorWindow::undoStateChanged);

    // Three steps right on the focused handle, then Ctrl+Z three times and
    // Ctrl+Shift+Z once, as the keys reach the window's shortcuts.
    for (int i = 0; i < 3; ++i) QTest::keyClick(handle, Qt::Key_Right);
    // One arrow press moves the handle by 0.01 s. The tolerance is needed because adding 0.01
    // three times does not give exactly 0.03 in binary.
    EXPECT_NEAR(a.model().options().start, 0.03, 1e-9);
    EXPECT_GE(undoState.count(), 1);
    EXPECT_TRUE(undo->isEnabled());
    for (int i = 0; i < 3; ++i) QTest::keyClick(handle, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(a.model().options().start, 0);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    QTest::keyClick(handle, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // One redo brings back 0.01 and not 0.03, so each key press was a step of its own.
    EXPECT_NEAR(a.model().options().start, 0.01, 1e-9);
    // The other editor's history is its own.
    EXPECT_DOUBLE_EQ(b.model().options().start, 4);
    EXPECT_TRUE(b.canUndo());

    // A text field that has nothing of its own to undo lets the keys through
    // to the editor; once typed in, it undoes its own typing first.
    auto* field = new QLineEdit(&a);
    // A child added to a window that is already visible stays hidden until it is shown, and a
    // hidden field cannot take the focus.
    field->show();
    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == field; }));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    // The empty field passed the keys on, so the editor went from 0.01 back to 0.
    EXPECT_DOUBLE_EQ(a.model().options().start, 0);
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(a.model().options().start, 0.01, 1e-9);
    QTest::keyClicks(field, QStringLiteral("12"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    // Now the undo stops at the field: its text changes and the start stays at 0.01. How much of
    // the typing one undo takes back is left open.
    EXPECT_NE(field->text(), QStringLiteral("12"));
    EXPECT_NEAR(a.model().options().start, 0.01, 1e-9);
}

// An editor of the program's own panel, active, its load answered.
EditorWindow* openActive(EditorHarness& harness, WindowPresence& presence, Completions& completions, ToolKind tool,
                         const std::vector<std::string>& names, EditorLoadResult result) {
    std::vector<FileUrl> files;
    for (const auto& name : names) files.push_back(harness.file(name));
    // Counted before opening, so that the load answered below is the one this window asks for.
    const std::size_t load = harness.work->loads.size();
    EditorWindow* window = EditorWindow::open(tool, files, completions.completion(), harness.services(),
                                              PanelTable::program(), &presence);
    QApplication::setActiveWindow(window);
    // A fatal assertion cannot be used in a function that returns a value, so a failure here is
    // recorded and the function goes on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    harness.work->loads.at(load).answer(std::move(result));
    test::settle();
    return window;
}

TEST(EditorWindow, EveryEditorOpensWithTheFocusWhereReturnAndEscapeWork) {
    const struct {
        ToolKind tool;
        std::vector<std::string> files;
        // Whether Return submits the job straight after loading, before the user has set anything.
        bool appliesAtOnce;
    } cases[] = {
        {ToolKind::cropImage, {"photo.png"}, true},         {ToolKind::cropVideo, {"clip.mp4"}, true},
        {ToolKind::trimVideo, {"clip.mp4"}, true},          {ToolKind::splitVideo, {"clip.mp4"}, false},
        {ToolKind::trimAudio, {"song.wav"}, true},          {ToolKind::changeVideoSpeed, {"clip.mp4"}, true},
        {ToolKind::videoSnapshots, {"clip.mp4"}, true},     {ToolKind::joinVideos, {"a.mp4", "b.mp4"}, true},
        {ToolKind::createCollage, {"a.png", "b.png"}, true}, {ToolKind::audioToVideo, {"song.wav"}, false},
        {ToolKind::audioChannels, {"song.wav"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool.rawValue()));
        EditorHarness harness;
        WindowPresence presence(harness.preferences());
        Completions completions;
        EditorLoadResult result{.media = test::videoDetails(10)};
        // One answer serves all the cases: it has a duration for the tools that need media and two
        // pictures for those opened with two images.
        result.pictures = {test::pngBytes(160, 90), test::pngBytes(160, 90)};
        // Return or Escape can delete the window within the round, so the pointer has to notice
        // it.
        QPointer<EditorWindow> window = openActive(harness, presence, completions, c.tool, c.files, result);
        ASSERT_TRUE(window);
        QWidget* panel = window->rootView().panel();
        // The focus is on the panel itself and not on a control inside it, which might use Return
        // for its own purpose.
        EXPECT_EQ(QApplication::focusWidget(), panel);
        // Split video waits for its splits, create video for its cover.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        test::settle();
        EXPECT_EQ(completions.runs.size(), c.appliesAtOnce ? 1u : 0u);
        // After a submitted job the window may already be gone. Where Return submitted nothing it
        // is still open, and Escape has to close it.
        if (window) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_TRUE(window.isNull());
        // If a check above failed and left a window open, it is closed here, before this round's
        // harness is destroyed.
        EditorWindow::closeAll();
    }
}

TEST(EditorWindow, AControlThatGoesAwayGivesTheFocusBackToThePanel) {
    EditorHarness harness;
    WindowPresence presence(harness.preferences());
    Completions completions;
    EditorWindow* window = openActive(harness, presence, completions, ToolKind::videoSnapshots, {"clip.mp4"},
                                      {.pictures = {test::pngBytes(160, 90)}, .media = test::videoDetails(10)});
    auto* panel = dynamic_cast<SnapshotsPanel*>(window->rootView().panel());
    ASSERT_TRUE(panel);
    EditorModel& model = window->model();
    ToolOptions options = model.options();
    options.times = {0, 1, 2};
    model.setOptions(options);
    test::settle();
    // Stops the test before rows()[0] is read from a list that may be empty.
    ASSERT_EQ(panel->rows().size(), 3u);

    // Space removes the focused frame; the next row does not take the focus
    // (and the next Space).
    panel->rows()[0]->setFocus();
    QTest::keyClick(panel->rows()[0], Qt::Key_Space);
    test::settle();
    // The removed row stood for time 0, so 1 and 2 remain. Had the next row reacted to the same
    // key, only one time would be left.
    EXPECT_EQ(model.options().times, (std::vector<double>{1, 2}));
    EXPECT_EQ(QApplication::focusWidget(), panel);
    // "Add Current Frame" goes dim while a still frame is made.
    panel->addFrame()->setFocus();
    // The test never answers this request, so the frame is still being made when the button is
    // checked.
    model.loadFrame(5);
    test::settle();
    EXPECT_FALSE(panel->addFrame()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), panel);
    // Escape reaches the window only because the focus went back to the panel; a disabled button
    // would not take the key.
    QTest::keyClick(panel, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(EditorWindow::openEditors().empty());
}

TEST(EditorWindow, AMouseDragIsOneUndoStep) {
    EditorHarness harness;
    WindowPresence presence(harness.preferences());
    Completions completions;
    EditorWindow* window = openActive(harness, presence, completions, ToolKind::trimVideo, {"clip.mp4"},
                                      {.media = test::videoDetails(10)});
    auto* panel = dynamic_cast<TrimVideoPanel*>(window->rootView().panel());
    ASSERT_TRUE(panel);
    // The end handle starts at the 10 s duration, so dragging it to the left shortens the range.
    TrimHandleView* handle = panel->findChild<VideoTrimTimeline*>()->endHandle();
    const QPoint from = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    // Forty moves of 2 pixels end 80 pixels to the left of the press. If each move were recorded
    // by itself, the stack would hold up to forty steps and not one.
    for (int step = 1; step <= 40; ++step) QTest::mouseMove(handle, from - QPoint(2 * step, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from - QPoint(80, 0));
    test::settle();
    const double dragged = window->model().options().end;
    EXPECT_LT(dragged, 10);
    EXPECT_EQ(window->undoStack().count(), 1);

    // A key on the handle after the drag is a step of its own.
    handle->setFocus();
    QTest::keyClick(handle, Qt::Key_Left);
    EXPECT_EQ(window->undoStack().count(), 2);
    // The first undo takes back the key press and the second the whole drag, which returns the end
    // to 10.
    window->undo();
    window->undo();
    EXPECT_DOUBLE_EQ(window->model().options().end, 10);
}

TEST(EditorWindow, QuittingClosesEveryEditor) {
    EditorHarness harness;
    Completions completions;
    OpenedEditor first(harness, ToolKind::trimVideo, {"clip.mp4"}, completions);
    OpenedEditor second(harness, ToolKind::cropVideo, {"clip.mp4"}, completions);
    // The paths are copied while the windows still exist, since quitting deletes the models they
    // come from.
    const std::vector<std::filesystem::path> folders = {first.window->model().workspace()->directory(),
                                                        second.window->model().workspace()->directory()};
    // Qt makes aboutToQuit a private signal that cannot be emitted from outside, so it is raised
    // by name. The windows are expected to be gone when the call returns, with no deferred events
    // delivered by the test.
    QMetaObject::invokeMethod(qApp, "aboutToQuit");
    EXPECT_TRUE(first.window.isNull());
    EXPECT_TRUE(second.window.isNull());
    // Loads that were never answered keep the workspaces alive, so the folders disappear only
    // after these are dropped.
    harness.work->loads.clear();
    for (const auto& folder : folders) EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(completions.runs.empty());
}

TEST(ToolEditorView, BothCropToolsShowTheCropPanelStartingFreeform) {
    EditorHarness harness;
    Completions completions;
    for (const ToolKind tool : {ToolKind::cropImage, ToolKind::cropVideo}) {
        // Declared inside the loop, so the crop image editor is closed before the crop video
        // editor opens.
        OpenedEditor editor(harness, tool, {tool == ToolKind::cropImage ? "photo.png" : "clip.mp4"}, completions);
        auto* panel = qobject_cast<QLabel*>(editor.window->rootView().panel());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->objectName(), "crop");
        // The label took its text when the panel was built, so this is the aspect the model starts
        // with.
        EXPECT_EQ(panel->text(), "Freeform");
    }
    // Tools without a panel of their own get the standard panel.
    OpenedEditor other(harness, ToolKind::trimAudio, {"song.m4a"}, completions);
    EXPECT_NE(qobject_cast<VideoTrimTimeline*>(other.window->rootView().panel()), nullptr);
}

TEST(ToolEditorView, AnErrorStaysUntilTheOptionsReallyChange) {
    EditorHarness harness;
    Completions completions;
    OpenedEditor editor(harness, ToolKind::trimVideo, {"clip.mp4"}, completions);
    EditorModel& model = editor.window->model();
    // A load that fails sets the error and changes no option.
    harness.work->loads[0].answer(std::make_exception_ptr(std::runtime_error("broken")));
    test::settle();
    ASSERT_TRUE(model.error());
    // Setting equal options is not a change, so the message must stay readable.
    model.setOptions(model.options());
    EXPECT_TRUE(model.error());
    ToolOptions options = model.options();
    options.end = 3;
    model.setOptions(options);
    EXPECT_FALSE(model.error());
}

TEST(ToolEditorView, ACollageStoresItsLayoutAfterEachChangeUndoIncluded) {
    EditorHarness harness;
    Completions completions;
    OpenedEditor editor(harness, ToolKind::createCollage, {"a.png", "b.png"}, completions);
    // An empty answer is enough to end the loading, because this test looks only at the layout
    // options.
    editor.load({});
    EditorModel& model = editor.window->model();
    auto* save = editor.window->rootView().findChild<QTimer*>("collageSave");
    ASSERT_NE(save, nullptr);
    const auto storedSpacing = [&] {
        const auto stored = harness.preferences().store().object(CollagePreferences::defaultsKey);
        // -1 means that nothing has been stored, and it differs from the spacings expected below.
        return stored ? CollagePreferences::fromDictionary(*stored).spacing : -1.0;
    };
    // Runs the delayed save without waiting for it. The timer must be active, which proves that
    // the change scheduled a save, and it is stopped first so that it cannot fire a second time on
    // its own.
    const auto fireSave = [&] {
        ASSERT_TRUE(save->isActive());
        save->stop();
        QMetaObject::invokeMethod(save, "timeout");
    };
    EXPECT_FALSE(save->isActive()) << "opening stores nothing";

    ToolOptions options = model.options();
    options.spacing = 40;
    model.setOptions(options);
    fireSave();
    EXPECT_EQ(storedSpacing(), 40);
    editor.window->undo();
    // The undo has to start the timer again; otherwise the stored layout would keep 40 while the
    // editor shows the standard spacing.
    fireSave();
    EXPECT_EQ(storedSpacing(), CollagePreferences::standard().spacing);
    // A change still waiting is stored when the window closes.
    editor.window->redo();
    closeAndSettle(editor.window);
    // Nobody fired the timer after the redo, so this 40 was written by closing the window.
    EXPECT_EQ(storedSpacing(), 40);
}

TEST(ToolEditorView, OtherToolsStoreNoCollageLayout) {
    EditorHarness harness;
    Completions completions;
    OpenedEditor editor(harness, ToolKind::trimVideo, {"clip.mp4"}, completions);
    ToolOptions options = editor.window->model().options();
    options.spacing = 40;
    editor.window->model().setOptions(options);
    // The timer exists in a trim editor too, but a changed spacing does not start it there.
    EXPECT_FALSE(editor.window->rootView().findChild<QTimer*>("collageSave")->isActive());
    closeAndSettle(editor.window);
    // Closing stores a waiting collage layout, so the absence of the key is checked after the
    // close as well.
    EXPECT_FALSE(harness.preferences().store().object(CollagePreferences::defaultsKey));
}

}  // namespace
}  // namespace tamarindle
