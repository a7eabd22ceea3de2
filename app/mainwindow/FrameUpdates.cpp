#include "app/mainwindow/FrameUpdates.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLayout>
#include <QSet>

namespace tamarindle {

namespace {

// The widget and those above it, up to its window or to the widget a scroll
// area holds, bottom first.
std::vector<QWidget*> pathUp(QWidget& widget) {
    std::vector<QWidget*> path;
    for (QWidget* level = &widget; level; level = level->parentWidget()) {
        path.push_back(level);
        if (level->isWindow()) break;
        QWidget* parent = level->parentWidget();
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent ? parent->parentWidget() : nullptr);
        if (area && area->viewport() == parent) break;
    }
    return path;
}

// Left to Qt, a widget whose contents changed asks the one above it to lay
// itself out again, one level a turn of the event loop, and each level is
// laid out in its old size first: what it holds is squeezed for a moment and
// drawn in between, and the column of a scroll area is drawn whole twice
// more, once squeezed and once when the area has made it taller. Here the
// changed widget is laid out first (which also forgets what its inner
// layouts knew of their old contents), the levels above are told, and they
// are laid out from the top down, each in its final size, before anything is
// drawn.
void settle(const std::vector<QPointer<QWidget>>& changed) {
    // Every widget on the way up, once, with how far below its top it is.
    std::vector<std::pair<std::size_t, QWidget*>> levels;
    QSet<QWidget*> seen;
    for (const auto& widget : changed) {
        if (!widget || !widget->isVisible()) continue;
        if (QLayout* layout = widget->layout()) layout->activate();
        const std::vector<QWidget*> path = pathUp(*widget);
        for (std::size_t up = 0; up < path.size(); ++up)
            if (!seen.contains(path[up])) {
                seen.insert(path[up]);
                levels.emplace_back(path.size() - 1 - up, path[up]);
            }
    }
    for (const auto& [depth, level] : levels) level->updateGeometry();
    // A scroll area sizes the widget it holds on its viewport's request.
    for (const auto& [depth, level] : levels)
        if (depth == 0 && !level->isWindow())
            QCoreApplication::sendPostedEvents(level->parentWidget(), QEvent::LayoutRequest);
    std::stable_sort(levels.begin(), levels.end(),
                     [](const auto& one, const auto& other) { return one.first < other.first; });
    for (const auto& [depth, level] : levels)
        if (QLayout* layout = level->layout()) layout->activate();
}

}  // namespace

FrameUpdates& FrameUpdates::shared() {
    // Never destroyed: its timer must not outlive the application's thread
    // data at exit.
    static auto* updates = new FrameUpdates;
    return *updates;
}

FrameUpdates::FrameUpdates() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

void FrameUpdates::call(QObject* context, std::function<void()> update) {
    pending_.emplace_back(context, std::move(update));
    if (scheduled_) return;
    scheduled_ = true;
    const auto now = std::chrono::steady_clock::now();
    // After a quiet spell, the change that ends it waits a frame too: a job
    // that starts and ends within it is drawn once, as it ended.
    const auto due = now - last_ < frame ? last_ + frame : now + frame;
    timer_.start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

void FrameUpdates::layOut(QWidget& changed) {
    changed_.emplace_back(&changed);
    if (!flushing_) call(&changed, [] {});
}

void FrameUpdates::flush() {
    if (!scheduled_) return;
    scheduled_ = false;
    timer_.stop();
    last_ = std::chrono::steady_clock::now();
    // What the updates ask for in turn waits for the next frame.
    auto due = std::exchange(pending_, {});
    flushing_ = true;
    for (auto& [context, update] : due)
        if (context) update();
    flushing_ = false;
    settle(std::exchange(changed_, {}));
}

}  // namespace tamarindle
