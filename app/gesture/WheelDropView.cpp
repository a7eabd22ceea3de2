#include "app/gesture/WheelDropView.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QMimeData>

#include "app/gesture/WheelAccessible.h"
#include "app/gesture/WheelDrop.h"
#include "app/gesture/WheelGeometry.h"
#include "app/gesture/WheelModel.h"
#include "app/gesture/WheelView.h"
#include "app/shell/Spring.h"
#include "platform/desktop/UriList.h"

namespace tamarindle {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// Entering a petal lights it along this spring.
const WheelAnimation kHover = WheelAnimation::spring(Spring(0.22, 0.8));

std::vector<FileUrl> filesOf(const QMimeData* data) {
    const QByteArray bytes = data->data(kUriList);
    return localFilesOfUriList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool carriesFiles(const QDropEvent* event) { return event->mimeData()->hasFormat(kUriList); }

bool offersCopy(const QDropEvent* event) { return (event->possibleActions() & Qt::CopyAction) && carriesFiles(event); }

}  // namespace

WheelDropView::WheelDropView(WheelModel& model, Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), view_(new WheelView(model, clock, this)) {
    installWheelAccessibility();
    const int side = static_cast<int>(wheelGeometry::side);
    setFixedSize(side, side);
    view_->setGeometry(rect());
    setAcceptDrops(true);
    setAccessibleName(tr("Petal wheel"));
    connect(&model_, &WheelModel::highlightedChanged, this, [this] { wheelAccessibilityHighlightChanged(*this); });
    connect(&model_, &WheelModel::actionsChanged, this, [this] { wheelAccessibilityPetalsChanged(*this); });
    connect(&model_, &WheelModel::noticeChanged, this, [this] {
        wheelAccessibilityPetalsChanged(*this);
        if (!model_.notice().isEmpty()) announce(model_.notice());
    });
}

std::optional<int> WheelDropView::petalIndex(QPointF point) const {
    return wheelGeometry::petalAt(point, model_.actions().size());
}

void WheelDropView::announce(const QString& text) {
    announcement_ = text;
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void WheelDropView::showMoveOnly(bool moveOnly) {
    if (!moveOnly) {
        model_.setNotice({});
        return;
    }
    if (!moveOnlyText_ || moveOnlyText_->first != model_.presentation())
        moveOnlyText_.emplace(model_.presentation(), moveOnlyNotice_ ? moveOnlyNotice_() : QString());
    model_.setNotice(moveOnlyText_->second);
}

bool WheelDropView::updateHover(const QDropEvent& event) {
    const bool copy = event.possibleActions() & Qt::CopyAction;
    showMoveOnly(!copy);
    if (!copy || !allowed()) {
        if (model_.highlighted()) model_.setHighlighted(std::nullopt);
        return false;
    }
    const auto index = petalIndex(event.position());
    if (index == model_.highlighted()) return index.has_value();
    model_.setHighlighted(index, kHover);
    if (!index) return false;
    // Entering a new petal: no haptics on this desktop, the sound if wanted.
    if (petalSound_) petalSound_();
    return true;
}

void WheelDropView::dragEnterEvent(QDragEnterEvent* event) {
    if (!carriesFiles(event)) {
        event->ignore();
        return;
    }
    enteredFiles_ = filesOf(event->mimeData());
    holdsDrag_ = true;
    // Taken, also from a source that offers no Copy, so that the moves that
    // follow reach the wheel (the source may offer Copy under other keys);
    // each move answers for itself.
    const bool copy = updateHover(*event);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!copy) event->setDropAction(Qt::IgnoreAction);
}

void WheelDropView::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesFiles(event) && updateHover(*event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

void WheelDropView::dragLeaveEvent(QDragLeaveEvent*) {
    holdsDrag_ = false;
    model_.setHighlighted(std::nullopt);
}

void WheelDropView::hideEvent(QHideEvent* event) {
    holdsDrag_ = false;
    model_.setNotice({});
    QWidget::hideEvent(event);
}

void WheelDropView::dropEvent(QDropEvent* event) {
    holdsDrag_ = false;
    // A refusal names no action: left as proposed it would say Move, which
    // a source that looks only at the action takes as leave to delete.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
    if (!offersCopy(event) || !WheelDrop::prepare(allowed(), model_.highlighted().has_value())) return;
    // A Qt source in another program may refuse to be read again at the
    // drop; the list this drag brought when it entered is then taken.
    std::vector<FileUrl> urls = filesOf(event->mimeData());
    if (urls.empty() && enteredFiles_) urls = *enteredFiles_;
    const WheelDrop drop = WheelDrop::decide(allowed(), urls, petalIndex(event->position()), model_.actions(),
                                             selection_ ? &*selection_ : nullptr);
    switch (drop.outcome) {
    case WheelDrop::Outcome::refused:
        return;
    case WheelDrop::Outcome::refusedAndClosed:
        orderOut();
        return;
    case WheelDrop::Outcome::taken:
        break;
    }
    if (onDrop_) onDrop_(urls, *drop.action);
    model_.setPresented(false);
    orderOut();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace tamarindle
