#include "app/editor/EditorWindow.h"

#include <algorithm>
#include <cassert>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include "app/editor/MouseGestureUndo.h"
#include "app/editor/PanelFocus.h"
#include "app/editor/ToolEditorView.h"
#include "app/editor/panels/PanelFrame.h"
#include "app/jobs/Preferences.h"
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
    : QWidget(nullptr, Qt::Window),
      tool_(tool),
      preferences_(services.preferences ? services.preferences : &Preferences::shared()) {
    assertMainThread();
    setWindowTitle(editorWindowTitle(tool, files));
    setMinimumSize(400, 300);
    model_ = std::make_unique<EditorModel>(tool, std::move(files), std::move(services));
    model_->setUndoStack(&undoStack_);
    connect(&undoStack_, &QUndoStack::canUndoChanged, this, &EditorWindow::undoStateChanged);
    connect(&undoStack_, &QUndoStack::canRedoChanged, this, &EditorWindow::undoStateChanged);

    rootView_ = new ToolEditorView(*model_, panels, this);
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
    window->resize(window->openingSize());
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

QSize EditorWindow::openingSize() {
    const QSize hint = sizeHint();
    const auto remembered = EditorWindowSize::stored(preferences_->store(), tool_);
    QSize size(std::max(hint.width(), remembered ? remembered->width : 0),
               hint.height() + (remembered ? remembered->extraHeight : 0));
    if (const QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size());
    size = size.expandedTo(minimumSize());
    fittedHint_ = hint.height();
    setExtraHeight(size.height() - hint.height());
    opened_ = {size.width(), extraHeight_};
    return size;
}

void EditorWindow::setExtraHeight(int extra) {
    extraHeight_ = std::max(extra, 0);
    if (auto* frame = qobject_cast<PanelFrame*>(rootView_->panel())) frame->setExtraHeight(extraHeight_);
}

bool EditorWindow::event(QEvent* event) {
    // The layout has taken the request in before the window sees it, so the
    // panel's new height is known here.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && isVisible()) fitToContent();
    return handled;
}

void EditorWindow::fitToContent() {
    const int hint = sizeHint().height();
    if (hint == fittedHint_) return;
    fittedHint_ = hint;
    const int current = requestedHeights_.empty() ? height() : requestedHeights_.back();
    const int wanted = hint + extraHeight_;
    // Growing stops at the bottom of the screen (the column scrolls there);
    // the window never moves up, which would move its controls.
    int target = wanted > current ? std::max(current, std::min(wanted, roomBelowTop())) : wanted;
    target = std::max(target, minimumHeight());
    if (target == current) return;
    requestedHeights_.push_back(target);
    resize(width(), target);
}

int EditorWindow::roomBelowTop() const {
    const QScreen* screen = this->screen();
    if (!screen) return QWIDGETSIZE_MAX;
    const int frameBelow = frameGeometry().bottom() - geometry().bottom();
    return screen->availableGeometry().bottom() + 1 - geometry().top() - frameBelow;
}

void EditorWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int height = event->size().height();
    const auto ours = std::find(requestedHeights_.begin(), requestedHeights_.end(), height);
    if (ours != requestedHeights_.end()) {
        requestedHeights_.erase(requestedHeights_.begin(), ours + 1);
        return;
    }
    // The user's (or the window manager's) height: what it adds to the
    // panel's goes to the preview from now on, and it stands over any
    // height still asked for.
    if (!isVisible() || event->oldSize().height() == height) return;
    requestedHeights_.clear();
    setExtraHeight(height - sizeHint().height());
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    assertMainThread();
    // Only an editor that opened (and so read the size) stores it.
    if (const EditorWindowSize size{width(), extraHeight_}; fittedHint_ >= 0 && size != opened_)
        size.store(preferences_->store(), tool_);
    model_->close();
    forget(this);
    event->accept();
    deleteLater();
}

}  // namespace tamarindle
