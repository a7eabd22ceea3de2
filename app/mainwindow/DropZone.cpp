/*
 * Takes dragged files and passes them to the model, and reports clicks on its button to a
 * callback. The drag handlers feed the drag's data to one helper object and switch a single
 * targeted flag. That flag decides the plate's tint and border, and its changes start the
 * animation that turns the logo.
 */
#include "app/mainwindow/DropZone.h"

#include <cmath>

#include <QDropEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mainwindow/FileDrop.h"
#include "app/mainwindow/MainWindowModel.h"
#include "app/mainwindow/TileStyle.h"
#include "app/mainwindow/Typography.h"
#include "app/mainwindow/WrappingLabel.h"
#include "app/shell/PetalMark.h"
#include "app/shell/Spring.h"

namespace tamarindle {

namespace {

constexpr Spring kSpinSpring(0.5, 0.6);
constexpr qreal kCornerRadius = 22;

}  // namespace

DropZone::DropZone(MainWindowModel& model, std::function<void()> chooseFiles, QWidget* parent)
    : QWidget(parent), model_(model), mark_(new PetalMark(88)), choose_(new QPushButton(tr("Choose Files…"))) {
    setAcceptDrops(true);
    setAccessibleName(tr("Drop zone. Drop files here or choose files."));

    auto* title = new QLabel(tr("Drop files to convert"));
    title->setFont(textFont(font(), TextStyle::title2, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    auto* description = new WrappingLabel(tr("Images, video, audio, PDFs and archives. Originals are never changed."));
    description->setFont(textFont(font(), TextStyle::callout));
    description->setAlignment(Qt::AlignCenter);
    setSecondaryText(*description);

    // The prominent button of the zone: accent-filled, large, with room on
    // both sides. Its shortcut (Ctrl+O) belongs to the menu's action alone.
    QPalette prominent = choose_->palette();
    prominent.setColor(QPalette::Button, palette().color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    choose_->setPalette(prominent);
    choose_->setAutoDefault(false);
    choose_->setMinimumHeight(choose_->sizeHint().height() + 8);
    choose_->setMinimumWidth(choose_->sizeHint().width() + 16);
    connect(choose_, &QPushButton::clicked, this, [chooseFiles = std::move(chooseFiles)] {
        // The callback may be empty; the button then does nothing.
        if (chooseFiles) chooseFiles();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 44, 16, 44);
    layout->setSpacing(14);
    layout->addWidget(mark_, 0, Qt::AlignHCenter);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addWidget(choose_, 0, Qt::AlignHCenter);

    // The animated value is elapsed seconds, not an angle. The duration is the same time in
    // milliseconds, rounded up, so the spring plays at real speed.
    spin_.setStartValue(0.0);
    spin_.setEndValue(kSpinSpring.settlingTime());
    spin_.setDuration(static_cast<int>(std::ceil(kSpinSpring.settlingTime() * 1000)));
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& seconds) {
        // The spring gives the fraction of the way covered: from 0 to 36 degrees, a value of 0.5
        // puts the logo at 18.
        mark_->setSpin(spinFrom_ + (spinTo_ - spinFrom_) * kSpinSpring.value(seconds.toDouble()));
    });
}

void DropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The flag goes along with the drawing because the plate's colours and border width depend on
    // it.
    plate_.paint(*this, painter, {targeted_}, [this](QPainter& onPlate) { drawPlate(onPlate); });
}

void DropZone::drawPlate(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(plate, targeted_ ? accent(colours, 0.1) : quaternary(colours, 0.35));

    // The border lies inside the plate's edge.
    const qreal width = targeted_ ? 2 : 1.25;
    QColor colour = targeted_ ? accent(colours, 1) : secondaryTextColour(colours);
    if (!targeted_) colour.setAlphaF(colour.alphaF() * 0.35f);
    // Flat caps add no length to the dashes. At width 2 the pattern below becomes 3.5 on and 3
    // off, at width 1.25 it is 5.6 and 4.8, so the dashes look equally long in both states.
    QPen pen(colour, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt counts dashes in pen widths: 7 points on, 6 off.
    pen.setDashPattern({7 / width, 6 / width});
    pen.setDashOffset(0);
    QPainterPath border;
    // A stroke is centred on its path, so half its width would fall outside the plate. Reducing
    // the radius by the same inset keeps the corners parallel: width 2 gives inset 1 and radius
    // 21.
    const qreal inset = width / 2;
    border.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius - inset,
                          kCornerRadius - inset);
    painter.strokePath(border, pen);
}

void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    // A refused drag leaves the zone untargeted and its data unread.
    if (!acceptAsCopy(*event)) return;
    drag_.enter(*event->mimeData());
    setTargeted(true);
}

void DropZone::dragMoveEvent(QDragMoveEvent* event) { acceptAsCopy(*event); }

void DropZone::dragLeaveEvent(QDragLeaveEvent*) {
    drag_.leave();
    setTargeted(false);
}

void DropZone::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight is cleared here, before the check,
    // and a refused drop clears it too.
    setTargeted(false);
    if (!acceptAsCopy(*event)) return;
    model_.present(drag_.drop(*event->mimeData()));
}

void DropZone::setTargeted(bool targeted) {
    // Without this return, a repeated call would restart the spring midway.
    if (targeted_ == targeted) return;
    targeted_ = targeted;
    // The spring starts from wherever the logo is now, at rest.
    spin_.stop();
    spinFrom_ = mark_->spin();
    // Both ends must be set before the start, as each step of the animation reads them. If the
    // files leave when the logo stands at 20 degrees, it runs from 20 back to 0.
    spinTo_ = targeted ? targetedSpin : 0;
    spin_.start();
    // The animation moves only the logo; the plate needs its own repaint for the new tint and
    // border.
    update();
}

}  // namespace tamarindle
