#include "app/editor/EditorWindow.h"

#include <algorithm>
#include <cassert>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include "app/editor/MouseGestureUndo.h"
#include "app/editor/PanelFocus.h"
#include "app/editor/ToolEditorView.h"
#include "app/jobs/WheelAction.h"
#include "app/shell/WindowPresence.h"

namespace tamarindle {

namespace {

void assertMainThread() { assert(QThread::currentThread() == QCoreApplication::instance()->thread()); }

std::vector<QPointer<EditorWindow>>& registry() {
    static std::vector<QPointer<EditorWindow>> windows;
    return windows;
}

void forget(const EditorWindow* window) {
    auto& windows = registry();
    std::erase_if(windows, [window](const QPointer<EditorWindow>& entry) { return !entry || entry == window; });
}

}  // namespace

QString editorWindowTitle(ToolKind tool, const std::vector<FileUrl>& files) {
    const QString subject = files.size() == 1
        ? QString::fromStdString(files.front().displayName())
        : QCoreApplication::translate("EditorWindow", "%n files", nullptr, int(files.size()));
    return WheelAction::toolTitle(tool) + QStringLiteral(" — ") + subject;
}

EditorWindow::EditorWindow(ToolKind tool, std::vector<FileUrl> files, Completion run, EditorModel::Services services,
                           const PanelTable& panels)
    : QWidget(nullptr, Qt::Window) {
    assertMainThread();
    setWindowTitle(editorWindowTitle(tool, files));
    setMinimumSize(400, 300);
    model_ = std::make_unique<EditorModel>(tool, std::move(files), std::move(services));
    model_->setUndoStack(&undoStack_);
    connect(&undoStack_, &QUndoStack::canUndoChanged, this, &EditorWindow::undoStateChanged);
    connect(&undoStack_, &QUndoStack::canRedoChanged, this, &EditorWindow::undoStateChanged);

    rootView_ = new ToolEditorView(*model_, QStringLiteral("Freeform"), panels, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rootView_);
    gestures_ = std::make_unique<MouseGestureUndo>(*this, *model_);
    if (QWidget* panel = rootView_->panel()) focus_ = std::make_unique<PanelFocus>(*this, *panel);

    model_->setOnCancel([window = QPointer(this)] {
        if (window) window->close();
    });
    // Apply runs the completion at most once: it is taken out before the
    // window closes, the window closes first (its preview work stops before
    // the job starts), and the completion runs even when the window is gone.
    auto completion = std::make_shared<Completion>(std::move(run));
    model_->setOnSave([window = QPointer(this), completion](const std::vector<FileUrl>& urls,
                                                            const ToolOptions& options) {
        const Completion once = std::exchange(*completion, nullptr);
        if (window) window->close();
        if (once) once(urls, options);
    });
}

EditorWindow::~EditorWindow() {
    forget(this);
    // They watch the application's focus and mouse: they go before the
    // widgets they look at.
    focus_.reset();
    gestures_.reset();
    // The root view observes the model: it goes first.
    delete rootView_;
    model_.reset();
}

EditorWindow* EditorWindow::open(ToolKind tool, std::vector<FileUrl> files, Completion run,
                                 EditorModel::Services services, const PanelTable& panels, WindowPresence* presence) {
    assertMainThread();
    static const bool quitHooked = (QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { closeAll(); }), true);
    (void)quitHooked;
    auto* window = new EditorWindow(tool, std::move(files), std::move(run), std::move(services), panels);
    registry().push_back(window);
    window->adjustSize();
    if (const QScreen* screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    (presence ? *presence : WindowPresence::shared()).track(window);
    return window;
}

std::vector<EditorWindow*> EditorWindow::openEditors() {
    std::vector<EditorWindow*> windows;
    for (const auto& window : registry())
        if (window) windows.push_back(window);
    return windows;
}

void EditorWindow::closeAll() {
    for (EditorWindow* window : openEditors()) {
        window->close();
        delete window;
    }
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    assertMainThread();
    model_->close();
    forget(this);
    event->accept();
    deleteLater();
}

}  // namespace tamarindle
