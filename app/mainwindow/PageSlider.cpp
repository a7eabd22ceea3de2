/*
 * Moves between child pages with one animation from 0 to 1, whose values become positions and
 * opacities for the incoming and the outgoing page. showPage first ends a move still under way,
 * then records both indices and starts the animation; place lays out each step, and settle
 * restores the state of rest at the end. At rest leaving_ is -1 and only the current page is
 * visible, without an effect.
 */
#include "app/mainwindow/PageSlider.h"

#include <cmath>

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>

#include "app/shell/Spring.h"

namespace tamarindle {

namespace {

// The forward move: response 0.4 s, damping 0.85.
constexpr Spring kForward(0.4, 0.85);
constexpr int kBackMilliseconds = 350;

// Stretches the curve's progress over the spring's settling time: 0.5 reads the spring at half
// that time. The result may go above 1.
qreal springAt(qreal progress) {
    return kForward.value(progress * kForward.settlingTime());
}

void setOpacity(QWidget* page, qreal opacity) {
    if (opacity >= 1) {
        // Removing the effect also deletes it. Values above 1, from the spring's overshoot, end
        // here too.
        page->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(page);
        page->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::clamp(opacity, 0.0, 1.0));
}

}  // namespace

PageSlider::PageSlider(QWidget* parent) : QWidget(parent) {
    // Set before the connection: setting them reports a value already.
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        place(value.toReal());
    });
    connect(&animation_, &QVariantAnimation::finished, this, &PageSlider::settle);
}

void PageSlider::addPage(QWidget* page) {
    page->setParent(this);
    page->setGeometry(rect());
    // The list is still empty only for the first page, which matches current_ starting at 0.
    page->setVisible(pages_.empty());
    pages_.push_back(page);
}

QSize PageSlider::sizeHint() const {
    QSize size;
    for (const QWidget* page : pages_) size = size.expandedTo(page->sizeHint());
    return size;
}

void PageSlider::showPage(int index, bool forward, bool animate) {
    if (index == current_ || index < 0 || index >= static_cast<int>(pages_.size())) return;
    // stop() does not emit finished, so settle is called by hand to clear up the interrupted move.
    animation_.stop();
    settle();
    leaving_ = current_;
    current_ = index;
    if (!animate) {
        settle();
        return;
    }
    // Forward springs (it may pass its end a little and come back); back
    // eases in and out.
    if (forward) {
        animation_.setDuration(static_cast<int>(std::lround(kForward.settlingTime() * 1000)));
        QEasingCurve spring;
        spring.setCustomType(springAt);
        animation_.setEasingCurve(spring);
    } else {
        animation_.setDuration(kBackMilliseconds);
        animation_.setEasingCurve(QEasingCurve::InOutCubic);
    }
    page(current_)->show();
    page(current_)->raise();
    // Puts the new page at its starting place before it can be painted over the old one.
    place(0);
    animation_.start();
}

void PageSlider::place(qreal progress) {
    const int width = this->width();
    QWidget* incoming = page(current_);
    // With a width of 560 and progress 0.25 the new page stands at 420 and the old one at -140.
    incoming->setGeometry(rect().translated(qRound((1 - progress) * width), 0));
    setOpacity(incoming, std::min<qreal>(progress, 1));
    if (leaving_ >= 0) {
        QWidget* outgoing = page(leaving_);
        outgoing->setGeometry(rect().translated(-qRound(progress * width), 0));
        setOpacity(outgoing, 1 - std::min<qreal>(progress, 1));
    }
}

void PageSlider::settle() {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        QWidget* each = pages_[i];
        each->setGraphicsEffect(nullptr);
        each->setGeometry(rect());
        each->setVisible(static_cast<int>(i) == current_);
    }
    leaving_ = -1;
}

void PageSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // During a move the next step lays the pages out in the new size anyway.
    if (animation_.state() != QAbstractAnimation::Running) settle();
}

}  // namespace tamarindle
