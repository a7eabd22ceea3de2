/*
 * Presents the wheel to assistive technology through Qt's accessibility interfaces. A factory
 * gives each wheel view a grouping whose children are one button per action of the model and,
 * while there is a notice, a text after them. Children are made when first asked for, registered
 * with Qt and remembered by id; they read the view and its model at every query, so they hold no
 * copies that could go stale. After installWheelAccessibility() has run, the two functions at the
 * end report new petals and a new highlight.
 */
#include "app/gesture/WheelAccessible.h"

#include <vector>

#include <QAccessibleWidget>
#include <QPointer>

#include "app/gesture/WheelDropView.h"
#include "app/gesture/WheelGeometry.h"
#include "app/gesture/WheelModel.h"
#include "app/shell/PetalSector.h"

namespace tamarindle {

namespace {

// What a leaf of the wheel's accessibility tree shares: it belongs to the
// view, has no children and takes no text.
class WheelLeafAccessible : public QAccessibleInterface {
public:
    explicit WheelLeafAccessible(WheelDropView* view) : view_(view) {}

    // A leaf has no QObject of its own, so Qt can know it only by the id it gets on registration.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->windowHandle() : nullptr; }
    // Once the view is gone the pointer is null, and so is the parent.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    // Guarded, because a client may still ask a leaf after the view was destroyed; every use
    // checks it first or copes with null.
    QPointer<WheelDropView> view_;
};

class PetalAccessible final : public WheelLeafAccessible {
public:
    PetalAccessible(WheelDropView* view, int index) : WheelLeafAccessible(view), index_(index) {}

    bool isValid() const override {
        // The model may now have fewer actions than when this petal was made; its index is then
        // out of range and it answers as invalid instead of reading past the end.
        return view_ && static_cast<std::size_t>(index_) < view_->model().actions().size();
    }
    QString text(QAccessible::Text type) const override {
        if (type != QAccessible::Name || !isValid()) return {};
        return view_->model().actions()[static_cast<std::size_t>(index_)].title();
    }

    QRect rect() const override {
        if (!isValid()) return {};
        const QPainterPath path =
            PetalSector(wheelGeometry::layout(view_->model().actions().size()), index_).path(QRectF(view_->rect()));
        // The bounding box, rounded outwards to whole pixels, covers more than the petal's shape;
        // childAt() therefore goes by the view's petalIndex() and not by this rectangle.
        const QRect local = path.boundingRect().toAlignedRect();
        return QRect(view_->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return QAccessible::Button; }

    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        // With no highlight the comparison is false, so no petal is selected.
        state.selected = isValid() && view_->model().highlighted() == index_;
        if (!view_ || !view_->isVisible()) state.invisible = true;
        return state;
    }

private:
    int index_;
};

// The wheel's notice, read as a label after the petals.
class NoticeAccessible final : public WheelLeafAccessible {
public:
    explicit NoticeAccessible(WheelDropView* view) : WheelLeafAccessible(view) {}

    // Goes by the current text, so the same object turns invalid when the notice is cleared and
    // valid when another one is set.
    bool isValid() const override { return view_ && !view_->model().notice().isEmpty(); }
    QString text(QAccessible::Text type) const override {
        return type == QAccessible::Name && isValid() ? view_->model().notice() : QString();
    }
    // The middle of the wheel, where the notice stands.
    QRect rect() const override {
        if (!view_) return {};
        const QRect local(QPoint(0, 0), QSize(224, 104));
        // Subtracting the centres puts the box in the middle: in a view of 400 by 400 pixels the
        // centres are (199, 199) and (111, 51), so its top left is (88, 148).
        return QRect(view_->mapToGlobal(view_->rect().center() - local.center()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        if (!view_ || !view_->isVisible()) state.invisible = true;
        return state;
    }
};

class WheelAccessibleInterface final : public QAccessibleWidget {
public:
    explicit WheelAccessibleInterface(WheelDropView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}
    // Qt's registry owns the children, so they have to be deleted there along with the wheel.
    ~WheelAccessibleInterface() override { dropPetals(); }

    WheelDropView* view() const { return static_cast<WheelDropView*>(widget()); }

    int petalCount() const { return static_cast<int>(view()->model().actions().size()); }
    bool hasNotice() const { return !view()->model().notice().isEmpty(); }
    // Petals take the indices from 0 and the notice the one after them: with six actions and a
    // notice there are seven children, and index 6 is the notice.
    int childCount() const override { return petalCount() + (hasNotice() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Qt declares child() const, but the first request for a child has to store its id.
        auto* self = const_cast<WheelAccessibleInterface*>(this);
        if (index == petalCount()) {
            if (!self->notice_)
                self->notice_ = QAccessible::registerAccessibleInterface(new NoticeAccessible(view()));
            return QAccessible::accessibleInterface(self->notice_);
        }
        auto& petals = self->petals_;
        const auto children = static_cast<std::size_t>(petalCount());
        // The list only grows here. Ids beyond a smaller count cannot be reached, as the index was
        // checked above, and they stay until dropPetals().
        if (petals.size() < children) petals.resize(children);
        auto& id = petals[static_cast<std::size_t>(index)];
        // Zero marks a petal not made yet. Later calls return the same object, so a client sees a
        // stable identity for each petal.
        if (!id) id = QAccessible::registerAccessibleInterface(new PetalAccessible(view(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compares only with children that already exist and makes none, so a stranger's interface
        // gives -1.
        if (notice_ && hasNotice() && QAccessible::accessibleInterface(notice_) == child) return petalCount();
        for (int i = 0; i < petalCount(); ++i)
            if (static_cast<std::size_t>(i) < petals_.size() && petals_[static_cast<std::size_t>(i)] &&
                QAccessible::accessibleInterface(petals_[static_cast<std::size_t>(i)]) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Screen coordinates come in and the view expects its own. A point where it reports no
        // petal gives null; the notice is not looked for.
        const auto index = view()->petalIndex(view()->mapFromGlobal(QPoint(x, y)));
        return index ? child(*index) : nullptr;
    }
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Description) return view()->announcement();
        return QAccessibleWidget::text(type);
    }

    // Deletes the children and forgets their ids, so that child() makes new ones on demand.
    // Pointers it returned earlier are invalid afterwards.
    void dropPetals() {
        for (const QAccessible::Id id : petals_)
            if (id) QAccessible::deleteAccessibleInterface(id);
        petals_.clear();
        if (notice_) QAccessible::deleteAccessibleInterface(notice_);
        notice_ = 0;
    }

private:
    std::vector<QAccessible::Id> petals_;
    QAccessible::Id notice_ = 0;
};

QAccessibleInterface* wheelFactory(const QString& key, QObject* object) {
    // Qt tries the class names of an object's inheritance chain in turn; null for any other name
    // lets it go on to other factories and base classes.
    if (key == QLatin1String(WheelDropView::staticMetaObject.className()))
        if (auto* view = qobject_cast<WheelDropView*>(object)) return new WheelAccessibleInterface(view);
    return nullptr;
}

}  // namespace

void installWheelAccessibility() {
    // The static is initialised once, so calling this for every wheel installs a single factory.
    // It has to run before Qt first asks for a view's interface, since Qt keeps the one it made
    // for an object.
    static const bool installed = [] {
        QAccessible::installFactory(wheelFactory);
        return true;
    }();
    (void)installed;
}

void wheelAccessibilityPetalsChanged(WheelDropView& view) {
    if (!QAccessible::isActive()) return;
    // The cast gives null when the view has no interface or one of another kind; the event is sent
    // all the same.
    if (auto* wheel = dynamic_cast<WheelAccessibleInterface*>(QAccessible::queryAccessibleInterface(&view)))
        wheel->dropPetals();
    // Sent after the old petals are dropped, so a client that reacts by reading the children gets
    // new ones.
    QAccessibleEvent event(&view, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

// Call this once the model holds the new highlight, as both the petal and its state are read from
// there. A cleared highlight sends nothing.
void wheelAccessibilityHighlightChanged(WheelDropView& view) {
    if (!QAccessible::isActive()) return;
    const auto index = view.model().highlighted();
    if (!index) return;
    QAccessibleInterface* wheel = QAccessible::queryAccessibleInterface(&view);
    QAccessibleInterface* petal = wheel ? wheel->child(*index) : nullptr;
    if (!petal) return;
    // In this event the state names what changed, not the new value; a client reads that from the
    // petal's state().
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(petal, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace tamarindle
